// Strict decoders accept only what their encoders write: whatever random text decodes must
// encode back to the same text (lowercased where case is free).
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "encoding/encoding.h"

namespace vorn::encoding {
namespace {

// Lowercases through unsigned char, so bytes above 0x7f are safe to pass to std::tolower. Hex and
// Bech32 decode either case, but their encoders write lowercase, so accepted text is compared in
// this form.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string random_text(std::mt19937& rng, std::string_view alphabet, size_t max_len) {
  // The length is drawn from 0 to max_len inclusive, so the empty string is tried too. Every
  // character comes from the given alphabet.
  std::string s(rng() % (max_len + 1), ' ');
  for (auto& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

TEST(StrictDecoders, AcceptedTextIsExactlyWhatTheEncoderWrites) {
  std::mt19937 rng(2024);
  // Each alphabet mixes valid characters with ones the encoding forbids or reserves (padding,
  // space, newline, look-alikes such as 0OIl or 1bio, case swaps), so both rejection and
  // round-trip paths are hit.
  const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_= \n";
  const std::string b58 = std::string(kBase58Alphabet) + "0OIl ";
  const std::string hex = "0123456789abcdefABCDEFxg ";
  const std::string b32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7lQPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L1bio ";
  int accepted[4] = {};
  for (int i = 0; i < 20000; ++i) {
    auto t = random_text(rng, b64, 12);
    if (auto r = decode_base64(t); r.ok()) {
      ++accepted[0];
      EXPECT_EQ(encode_base64(*r), t);
    }
    if (auto r = decode_base64url(t); r.ok()) {
      EXPECT_EQ(encode_base64url(*r), t);
    }
    t = random_text(rng, b58, 12);
    if (auto r = decode_base58(t); r.ok()) {
      ++accepted[1];
      EXPECT_EQ(encode_base58(*r), t);
    }
    t = random_text(rng, hex, 8);
    if (auto r = decode_hex(t); r.ok()) {
      ++accepted[2];
      EXPECT_EQ(encode_hex(*r), lower(t));
    }
  }
  // Bech32: corrupt valid texts one character at a time.
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> bytes(rng() % 12);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Starts from a valid text with prefix "ab" and overwrites one random position. The new
    // character may be the same one, its uppercase form, or one outside the charset.
    auto text = *encode_bech32("ab", bytes);
    text[rng() % text.size()] = b32[rng() % b32.size()];
    if (auto r = decode_bech32(text); r.ok()) {
      ++accepted[3];
      EXPECT_EQ(*encode_bech32(r->hrp, r->bytes), lower(text));
    }
  }
  // Base64, base58, hex and Bech32 must each accept at least one input; otherwise their round-trip
  // checks never ran.
  for (int n : accepted) EXPECT_GT(n, 0);
}

}  // namespace
}  // namespace vorn::encoding
