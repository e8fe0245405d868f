#include "encoding/hex.h"

#include "base/hex_digits.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace vorn::encoding {
namespace {

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  // 256 bytes give 512 digits; the last four bytes, 0xfc to 0xff, start at offset 252 * 2 = 504.
  std::string text = encode_hex(bytes);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(504), "fcfdfeff");
  EXPECT_EQ(*decode_hex(text), bytes);
  std::string upper = text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(*decode_hex(upper), bytes);
  EXPECT_EQ(*decode_hex("aBcD"), (std::vector<uint8_t>{0xab, 0xcd}));
  // Empty text decodes to an empty vector, and an empty vector encodes to empty text.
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
      // The byte as the character of the same number, in single quotes, escaped
      // as a character's debug form.
      {std::string("0\0", 2), "Invalid character '\\0' at position 1"},
      {"0\t", "Invalid character '\\t' at position 1"},
      {"\n0", "Invalid character '\\n' at position 0"},
      {"0\r", "Invalid character '\\r' at position 1"},
      {"0'", "Invalid character '\\'' at position 1"},
      {"0\\", "Invalid character '\\\\' at position 1"},
      {"0\"", "Invalid character '\"' at position 1"},
      {"0\x01", "Invalid character '\\u{1}' at position 1"},
      {"0\x1b", "Invalid character '\\u{1b}' at position 1"},
      {"0\x7f", "Invalid character '\\u{7f}' at position 1"},
      {"0\x80", "Invalid character '\\u{80}' at position 1"},
      {"0\xa0", "Invalid character '\\u{a0}' at position 1"},
      {"0\xad", "Invalid character '\\u{ad}' at position 1"},
      {"0\xa1", "Invalid character '\xc2\xa1' at position 1"},      // U+00A1
      {"0\xff", "Invalid character '\xc3\xbf' at position 1"},      // U+00FF
      // A character of several bytes is shown whole; the position counts bytes.
      {"\xc3\xa9", "Invalid character '\xc3\xa9' at position 0"},             // é
      {"00\xce\xa9", "Invalid character '\xce\xa9' at position 2"},           // Ω
      {"0\xe3\x81\x82", "Invalid character '\xe3\x81\x82' at position 1"},    // あ
      {"\xf0\x9f\x98\x80", "Invalid character '\xf0\x9f\x98\x80' at position 0"},  // U+1F600
      {"0\xe2\x80\xa8", "Invalid character '\\u{2028}' at position 1"},      // line separator
      {"0\xe3\x80\x80", "Invalid character '\\u{3000}' at position 1"},      // ideographic space
      {"0\xef\xbb\xbf", "Invalid character '\\u{feff}' at position 1"},      // format character
      {"0\xee\x80\x80", "Invalid character '\\u{e000}' at position 1"},      // private use
      {"00\xcd\xb8", "Invalid character '\\u{378}' at position 2"},         // unassigned
      {"00\xcc\x81", "Invalid character '\\u{301}' at position 2"},         // combining mark
      {"00\xc2\x85", "Invalid character '\\u{85}' at position 2"},          // U+0085, a control
      // A byte that starts no well-formed sequence is read as U+0000..U+00FF.
      {"\xc3"
       "0",
       "Invalid character '\xc3\x83' at position 0"},
      {"0\xed\xa0\x80", "Invalid character '\xc3\xad' at position 1"},      // an encoded surrogate
  };
  // The length is checked before the characters. " 00" is reported as odd even though its first
  // character is bad, while " 0" has even length and reaches the character check. The "\xc3" "0"
  // literal is split so that the hex escape does not absorb the digit.
  for (const auto& c : cases) {
    auto r = decode_hex(c.text);
    // A sequence that is not well formed, such as a lone 0xc3 or an encoded surrogate, is reported
    // as the single code point of its first byte. For example, 0xed is shown as U+00ED, written
    // '\xc3\xad'.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(Hex, OptionalPrefix) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0x", true, {}},    {"0x0a", true, {0x0a}}, {"0a", true, {0x0a}},
      {"0X0a", false, {}},  // only a lowercase x makes a prefix
      {"0x0", false, {}},  {"0x0x00", false, {}},  {"x0", false, {}},
  };
  // "0x" alone yields no bytes. After the prefix, the rest must be plain even-length hex, so "0x0"
  // and a second "0x" fail. "0X" is not a prefix, which leaves the X as a bad digit.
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
  // The text must fill the buffer exactly. Two bytes need exactly four digits, so shorter, longer,
  // odd-length or bad-digit text fails.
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

// Declared outside both namespaces, so every call is fully qualified. hex_digit_value takes either
// case and returns -1 for any non-digit, including 'x'.
TEST(Hex, DigitValuesAndQuotedCharacters) {
  EXPECT_EQ(vorn::base::hex_digit_value('0'), 0);
  EXPECT_EQ(vorn::base::hex_digit_value('a'), 10);
  EXPECT_EQ(vorn::base::hex_digit_value('F'), 15);
  EXPECT_EQ(vorn::base::hex_digit_value('g'), -1);
  EXPECT_EQ(vorn::base::hex_digit_value('x'), -1);
  EXPECT_EQ(vorn::encoding::quoted_character('a'), "'a'");
  EXPECT_EQ(vorn::encoding::quoted_character('\''), "'\\''");
  EXPECT_EQ(vorn::encoding::quoted_character('\x01'), "'\\u{1}'");
}
