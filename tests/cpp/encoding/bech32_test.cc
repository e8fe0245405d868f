// Valid and invalid strings of BIP-173, and Bech32m strings of BIP-350 that a Bech32-only
// decoder must refuse, from tests/data/standard.json ("bech32_bip173", copied from the
// published BIP test vectors). Extra strings with valid checksums were made with the
// reference checksum code of BIP-173.
#include "encoding/bech32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vorn::encoding {
namespace {

// Parses the same file as the crypto tests, once, and keeps only the bech32 section.
const nlohmann::json& vectors() {
  static nlohmann::json j = [] {
    std::ifstream in(std::string(VORN_TEST_DATA_DIR) + "/standard.json");
    return nlohmann::json::parse(in)["bech32_bip173"];
  }();
  return j;
}

// The encoder writes lowercase, so the expected strings are lowercased before comparing.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Bech32, PublishedValidStringsDecodeAndReencode) {
  ASSERT_EQ(vectors()["valid"].size(), 7u);
  for (const auto& v : vectors()["valid"]) {
    std::string text = v.get<std::string>();
    auto r = decode_bech32(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().message();
    // The human-readable part is everything before the last '1', since it may contain '1' itself,
    // and it comes back lowercased.
    EXPECT_EQ(r->hrp, lower(text.substr(0, text.rfind('1'))));
    auto again = encode_bech32(r->hrp, r->bytes);
    ASSERT_TRUE(again.ok()) << text;
    EXPECT_EQ(*again, lower(text));
  }
}

TEST(Bech32, PublishedInvalidStringsFail) {
  ASSERT_EQ(vectors()["invalid"].size(), 12u);
  for (const auto& v : vectors()["invalid"]) {
    std::string text = v.get<std::string>();
    EXPECT_FALSE(decode_bech32(text).ok()) << text;
  }
}

TEST(Bech32, Bech32mStringsFail) {
  ASSERT_EQ(vectors()["valid_bech32m_so_invalid_bech32"].size(), 5u);
  for (const auto& v : vectors()["valid_bech32m_so_invalid_bech32"]) {
    std::string text = v.get<std::string>();
    auto r = decode_bech32(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), "Bech32m checksum where Bech32 is expected") << text;
  }
}

// A null message means the text must be accepted with human-readable part "a" and the listed
// bytes. Otherwise the exact error text must match.
TEST(Bech32, RulesOfTheDecoder) {
  struct Case {
    std::string text;
    const char* message;  // nullptr: accepted
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a1lu9cgf6y", nullptr, {0xff}},
      {"A1LU9CGF6Y", nullptr, {0xff}},
      {"a1qqqd87cq", nullptr, {0x00}},
      {"A1lu9cgf6y", "Bech32 text mixes upper and lower case", {}},
      {"a1LU9CGF6Y", "Bech32 text mixes upper and lower case", {}},
      // 1 data symbol: 5 bits cannot make a byte.
      {"a1q3g6mn3", "Bech32 data part has invalid padding", {}},
      // 2 data symbols with a set padding bit.
      {"a1qpamnt9j", "Bech32 data part has invalid padding", {}},
      {"a1lu9cgf6z", "Bech32 checksum is invalid", {}},
      {"a1lu9cgfby", "Bech32 data part has an invalid character", {}},
      {"lu9cgf6y", "Bech32 text has no separator", {}},
      {"1lu9cgf6y", "Bech32 human-readable part is empty", {}},
      {"a1u9cgf6", "Bech32 checksum is invalid", {}},
      {"a1cgf6y", "Bech32 data part is shorter than its checksum", {}},
      {"a 1lu9cgf6y", "Bech32 text has a character outside ASCII 33-126", {}},
  };
  // Data is regrouped from 5-bit symbols into bytes. One symbol (5 bits) cannot fill a byte. Two
  // symbols (10 bits) give one byte plus 2 padding bits, and those bits must be zero.
  for (const auto& c : cases) {
    auto r = decode_bech32(c.text);
    if (c.message == nullptr) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
      EXPECT_EQ(r->hrp, "a");
      EXPECT_EQ(r->bytes, c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), std::string(c.message)) << c.text;
    }
  }
}

// 90 characters is 1 for the human-readable part, 1 for the separator, 82 data symbols and 6
// checksum symbols. 82 symbols are 410 bits, which give 51 bytes plus 2 padding bits.
TEST(Bech32, NinetyCharactersAtMost) {
  // Valid checksums over 82 and 83 zero symbols: 90 and 91 characters.
  const std::string ninety =
      "a1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq87k0gd";
  const std::string ninety_one =
      "a1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqql0ccdy";
  ASSERT_EQ(ninety.size(), 90u);
  ASSERT_EQ(ninety_one.size(), 91u);
  auto r = decode_bech32(ninety);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->bytes, std::vector<uint8_t>(51, 0));
  EXPECT_EQ(decode_bech32(ninety_one).error().message(), std::string("Bech32 text exceeds 90 characters"));

  EXPECT_EQ(*encode_bech32("a", std::vector<uint8_t>(51, 0)), ninety);
  // 52 bytes are 416 bits and need 84 symbols, which would make 92 characters.
  EXPECT_EQ(encode_bech32("a", std::vector<uint8_t>(52, 0)).error().message(),
            std::string("Bech32 text would exceed 90 characters"));
  // With no data, 83 + 1 + 6 = 90 characters is allowed, while 84 characters for the
  // human-readable part gives 91.
  EXPECT_FALSE(encode_bech32(std::string(84, 'a'), {}).ok());
  EXPECT_TRUE(encode_bech32(std::string(83, 'a'), {}).ok());
}

// Each of these is empty, uppercase or contains a character outside printable ASCII.
TEST(Bech32, EncoderRefusesBadHumanReadableParts) {
  const std::string bad[] = {"", "A", "ab C", "a\x7f", std::string("a\0", 2), "\xc3\xa9"};
  for (const auto& hrp : bad) EXPECT_FALSE(encode_bech32(hrp, std::vector<uint8_t>{1, 2, 3}).ok()) << hrp;
}

// 33 bytes are 264 bits and need 53 symbols, so the length is 11 + 1 + 53 + 6 = 71.
TEST(Bech32, PrivateKeyFormIs71Characters) {
  // 0x00 followed by the bytes 0..31, checksummed with the BIP-173 reference code.
  std::vector<uint8_t> bytes = {0};
  for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<uint8_t>(i));
  const std::string expected = "vornprivkey1qqqqzqsrqszsvpcgpy9qkrqdpc83qygjzv2p29shrqv35xcur50p7d9j8ke";
  auto text = encode_bech32("vornprivkey", bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, expected);
  EXPECT_EQ(text->size(), 71u);
  auto back = decode_bech32(expected);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->hrp, "vornprivkey");
  EXPECT_EQ(back->bytes, bytes);
  std::string upper = expected;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A fully uppercase text is accepted because its case is uniform.
  EXPECT_EQ(decode_bech32(upper)->bytes, bytes);
}

}  // namespace
}  // namespace vorn::encoding
