// Fuzz target of the text codecs. The input is read as text by every decoder; a text that
// decodes must be what the encoder writes for the bytes (lowercase for hex and Bech32,
// which also read uppercase). The input is also taken as bytes: each encoder's text must
// decode to them again.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/encoding.h"
#include "fuzz_check.h"

namespace {

using namespace vorn::encoding;
using vorn::fuzz::check;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void decoders(std::string_view text) {
  if (auto b = decode_hex(text); b.ok()) {
    check(b->size() * 2 == text.size(), "hex: length");
    check(encode_hex(*b) == lower(text), "hex: not canonical");
    std::vector<uint8_t> out(b->size());
    check(decode_hex_into(text, out).ok() && out == *b, "hex: decode_hex_into differs");
  } else {
    std::vector<uint8_t> out(text.size() / 2);
    check(!decode_hex_into(text, out).ok(), "hex: decode_hex_into accepts what decode_hex refuses");
  }
  if (auto b = decode_hex_optional_prefix(text); b.ok()) {
    std::string_view digits = text.starts_with("0x") ? text.substr(2) : text;
    check(encode_hex(*b) == lower(digits), "hex with prefix: not canonical");
  }
  // Base58 is quadratic: bound the result as callers do.
  if (auto b = decode_base58(text, 512); b.ok()) {
    check(b->size() <= 512, "base58: max_bytes exceeded");
    check(encode_base58(*b) == text, "base58: not canonical");
  }
  if (auto b = decode_base64(text); b.ok()) check(encode_base64(*b) == text, "base64: not canonical");
  if (auto b = decode_base64url(text); b.ok()) check(encode_base64url(*b) == text, "base64url: not canonical");
  if (auto d = decode_bech32(text); d.ok()) {
    auto again = encode_bech32(d->hrp, d->bytes);
    check(again.ok(), "bech32: decoded data does not encode");
    check(*again == lower(text), "bech32: not canonical", *again);
  }
}

void encoders(std::span<const uint8_t> bytes) {
  const std::vector<uint8_t> want(bytes.begin(), bytes.end());
  auto hex = decode_hex(encode_hex(bytes));
  check(hex.ok() && *hex == want, "hex: round trip");
  if (bytes.size() <= 512) {
    auto b58 = decode_base58(encode_base58(bytes));
    check(b58.ok() && *b58 == want, "base58: round trip");
  }
  auto b64 = decode_base64(encode_base64(bytes));
  check(b64.ok() && *b64 == want, "base64: round trip");
  auto b64url = decode_base64url(encode_base64url(bytes));
  check(b64url.ok() && *b64url == want, "base64url: round trip");
  if (auto text = encode_bech32("vorn", bytes); text.ok()) {
    check(text->size() <= kBech32MaxLength, "bech32: text too long");
    auto d = decode_bech32(*text);
    check(d.ok() && d->hrp == "vorn" && d->bytes == want, "bech32: round trip", *text);
  } else {
    // "vorn" + "1" + ceil(8n / 5) symbols + 6 checksum symbols exceed 90 from n = 50.
    check(bytes.size() >= 50, "bech32: short data refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decoders(std::string_view(reinterpret_cast<const char*>(data), size));
  encoders(std::span<const uint8_t>(data, size));
  return 0;
}
