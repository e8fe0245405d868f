#include "encoding/hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace vorn::encoding {
namespace {

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  std::string text = encode_hex(bytes);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(504), "fcfdfeff");
  EXPECT_EQ(*decode_hex(text), bytes);
  std::string upper = text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(*decode_hex(upper), bytes);
  EXPECT_EQ(*decode_hex("aBcD"), (std::vector<uint8_t>{0xab, 0xcd}));
  EXPECT_TRUE(decode_hex("")->empty());
  EXPECT_EQ(encode_hex({}), "");
}

TEST(Hex, RejectsOddLengthsAndBadDigits) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"0", "Odd number of digits"},
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"zz", "Invalid character 'z' at position 0"},
      {" 00", "Odd number of digits"},
      {" 0", "Invalid character ' ' at position 0"},
      {"0x00", "Invalid character 'x' at position 1"},
      {std::string("0\xff", 2), "Invalid character byte 255 at position 1"},
      {std::string("0\0", 2), "Invalid character byte 0 at position 1"},
  };
  for (const auto& c : cases) {
    auto r = decode_hex(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(Hex, OptionalPrefix) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0x", true, {}},
      {"0x0a", true, {0x0a}},
      {"0a", true, {0x0a}},
      {"0X0a", false, {}},  // only a lowercase x makes a prefix
      {"0x0", false, {}},
      {"0x0x00", false, {}},
      {"x0", false, {}},
  };
  for (const auto& c : cases) {
    auto r = decode_hex_optional_prefix(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(*r, c.bytes) << c.text;
    }
  }
}

TEST(Hex, DecodesIntoFixedBuffer) {
  uint8_t out[2] = {};
  ASSERT_TRUE(decode_hex_into("ff01", out).ok());
  EXPECT_EQ(out[0], 0xff);
  EXPECT_EQ(out[1], 0x01);
  EXPECT_FALSE(decode_hex_into("ff", out).ok());
  EXPECT_FALSE(decode_hex_into("ff0102", out).ok());
  EXPECT_FALSE(decode_hex_into("ff0", out).ok());
  EXPECT_FALSE(decode_hex_into("ffzz", out).ok());
}

}  // namespace
}  // namespace vorn::encoding
