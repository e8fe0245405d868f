/*
 * Checks the two wire text parsers. hex_address_bytes and parse_wire_address must agree on every
 * accepted hex address and every refused one. parse_wire_address wraps each hex error in an
 * AddressParseError that has a fixed message and a debug string built around the inner error.
 * parse_wire_digest must round-trip Base58 text for 32-byte values. It must refuse every other
 * text with a Base58DigestError, wrapped in a DigestParseError the same way.
 */
#include "convert/wire_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/base58.h"

namespace vorn::convert {
namespace {

// Copies last into the end of a zeroed 32-byte array, so tail({0x0a, 0xbc}) is 30 zero bytes
// followed by 0a bc. last must hold at most 32 bytes.
types::Bytes32 tail(std::vector<uint8_t> last) {
  types::Bytes32 out{};
  std::copy(last.begin(), last.end(), out.end() - static_cast<long>(last.size()));
  return out;
}

TEST(HexAddressBytes, AcceptedTextsAreRightAligned) {
  struct Case {
    std::string text;
    types::Bytes32 bytes;
  };
  types::Bytes32 counting{};
  // Each byte is i × 7 truncated to 8 bits; index 31 gives 217 (0xd9). That fills all 64 hex
  // digits, so the case needs no left padding.
  for (int i = 0; i < 32; ++i) counting[i] = static_cast<uint8_t>(i * 7);
  std::string counting_hex;
  for (auto b : counting) {
    static const char* kDigits = "0123456789abcdef";
    counting_hex += kDigits[b >> 4];
    counting_hex += kDigits[b & 15];
  }
  std::string counting_upper = counting_hex;
  // The uppercase copy checks that digits A–F are accepted as well as a–f.
  for (auto& c : counting_upper) c = static_cast<char>(toupper(c));
  // An odd digit count is read as if a zero led it, so "abc" gives 0a bc. Both "0x" alone and "0"
  // give the zero address.
  const Case cases[] = {
      {"0x", {}},
      {"0", {}},
      {"f", tail({0x0f})},
      {"F", tail({0x0f})},
      {"0x1", tail({0x01})},
      {"abc", tail({0x0a, 0xbc})},
      {"0xABC", tail({0x0a, 0xbc})},
      {"00", {}},
      {"0x0", {}},
      {counting_hex, counting},
      {"0x" + counting_hex, counting},
      {counting_upper, counting},
      {"0x" + counting_upper, counting},
      // One character is never read as a prefix.
      {"1", tail({0x01})},
  };
  for (const auto& c : cases) {
    auto bytes = hex_address_bytes(c.text);
    // Each accepted text must give the same right-aligned bytes through both parsers.
    ASSERT_TRUE(bytes.ok()) << c.text;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
    auto address = parse_wire_address(c.text);
    ASSERT_TRUE(address.ok()) << c.text;
    EXPECT_EQ(*address, c.bytes);
  }
}

TEST(HexAddressBytes, RefusedTexts) {
  struct Case {
    std::string text;
    HexAddressError error;
    std::string debug;
  };
  // Only a lowercase "0x" is a prefix, so "0X12" fails on 'X'. The debug text shows the character
  // code in decimal, so 'x' is 120. "g1h2" expects 'h', not the first bad character 'g'.
  // InputTooLong counts the digits left after the prefix is removed: "0x" plus 65 ones gives 65.
  // For "0X" plus 63 characters, both prefix characters are counted, which also gives 65.
  const Case cases[] = {
      {"", HexAddressError::empty_input(), "EmptyInput"},
      {"x", HexAddressError::invalid_hex_character('x'), "InvalidHexCharacter(120)"},
      {"0X12", HexAddressError::invalid_hex_character('X'), "InvalidHexCharacter(88)"},
      {"g1h2", HexAddressError::invalid_hex_character('h'), "InvalidHexCharacter(104)"},
      {"g1", HexAddressError::invalid_hex_character('g'), "InvalidHexCharacter(103)"},
      {"1g", HexAddressError::invalid_hex_character('g'), "InvalidHexCharacter(103)"},
      {"z12", HexAddressError::invalid_hex_character('z'), "InvalidHexCharacter(122)"},
      {"0x0x", HexAddressError::invalid_hex_character('x'), "InvalidHexCharacter(120)"},
      {" 1", HexAddressError::invalid_hex_character(' '), "InvalidHexCharacter(32)"},
      {"0x" + std::string(65, '1'), HexAddressError::input_too_long(65), "InputTooLong(65)"},
      {std::string(65, '1'), HexAddressError::input_too_long(65), "InputTooLong(65)"},
      // The length check comes before any digit is read.
      {"0X" + std::string(63, 'z'), HexAddressError::input_too_long(65), "InputTooLong(65)"},
      {std::string(200, 'z'), HexAddressError::input_too_long(200), "InputTooLong(200)"},
      {"\xff", HexAddressError::invalid_hex_character(0xff), "InvalidHexCharacter(255)"},
  };
  for (const auto& c : cases) {
    auto bytes = hex_address_bytes(c.text);
    ASSERT_FALSE(bytes.ok()) << c.text;
    EXPECT_EQ(bytes.error(), c.error) << c.text;
    EXPECT_EQ(bytes.error().debug(), c.debug);
    auto address = parse_wire_address(c.text);
    ASSERT_FALSE(address.ok());
    // Whatever hex error occurs, the address error carries it unchanged, keeps one fixed message,
    // and embeds the hex debug text inside Some(...).
    EXPECT_EQ(address.error().hex_error, c.error);
    EXPECT_EQ(address.error().message(), "Unable to parse Address (must be hex string of length 32)");
    EXPECT_EQ(address.error().debug(), "AddressParseError { hex_error: Some(" + c.debug + ") }");
  }
  // Exactly 64 digits after the prefix is the longest text accepted.
  EXPECT_TRUE(hex_address_bytes("0x" + std::string(64, 'f')).ok());
  // A default AddressParseError holds no hex error, so its debug text shows None.
  EXPECT_EQ(AddressParseError{}.debug(), "AddressParseError { hex_error: None }");
}

TEST(WireDigest, RoundTripsEveryShapeOfValue) {
  // The values cover all zeros, all 0xff, interior leading zeros and a mixed pattern, so that
  // leading '1' characters and the longest encodings are both exercised.
  std::vector<types::Bytes32> values;
  values.push_back({});
  types::Bytes32 ones;
  ones.fill(0xff);
  values.push_back(ones);
  types::Bytes32 leading_zeros{};
  leading_zeros[3] = 1;
  leading_zeros[31] = 9;
  values.push_back(leading_zeros);
  types::Bytes32 counting{};
  for (int i = 0; i < 32; ++i) counting[i] = static_cast<uint8_t>(i * 37 + 1);
  values.push_back(counting);
  for (const auto& value : values) {
    const std::string text = encoding::encode_base58(value);
    auto parsed = parse_wire_digest(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  // In Base58, each leading zero byte encodes as '1', so 32 zero bytes become 32 '1's.
  EXPECT_EQ(encoding::encode_base58(types::Bytes32{}), std::string(32, '1'));
}

TEST(WireDigest, RefusedTexts) {
  using Kind = Base58DigestError::Kind;
  types::Bytes32 ones;
  ones.fill(0xff);
  // The largest 32-byte value gives the longest encoding. One more leading '1' adds a 33rd byte.
  const std::string max_text = encoding::encode_base58(ones);  // 44 characters
  std::vector<uint8_t> thirty_three(33, 0xff);
  std::vector<uint8_t> twenty(20, 0x42);
  struct Case {
    std::string text;
    Base58DigestError error;
    std::string debug;
  };
  // WrongLength reports the decoded byte count: "2" decodes to 1 byte and 31 '1's decode to 31
  // zero bytes. A decode longer than 32 bytes is reported as OutputTooLarge instead. '0', 'O', 'I'
  // and 'l' are outside the Base58 alphabet. The non-ASCII index 2 is the position of the first
  // byte of "é".
  const Case cases[] = {
      {"", {Kind::WrongLength, 0, 0, 0}, "WrongLength { length: 0 }"},
      {"2", {Kind::WrongLength, 0, 0, 1}, "WrongLength { length: 1 }"},
      {encoding::encode_base58(twenty), {Kind::WrongLength, 0, 0, 20}, "WrongLength { length: 20 }"},
      {std::string(31, '1'), {Kind::WrongLength, 0, 0, 31}, "WrongLength { length: 31 }"},
      {std::string(33, '1'), {Kind::OutputTooLarge}, "OutputTooLarge"},
      {"1" + max_text, {Kind::OutputTooLarge}, "OutputTooLarge"},
      {encoding::encode_base58(thirty_three), {Kind::OutputTooLarge}, "OutputTooLarge"},
      {"abc0", {Kind::InvalidCharacter, 3, '0'}, "InvalidCharacter { character: '0', index: 3 }"},
      {"O", {Kind::InvalidCharacter, 0, 'O'}, "InvalidCharacter { character: 'O', index: 0 }"},
      {"1I", {Kind::InvalidCharacter, 1, 'I'}, "InvalidCharacter { character: 'I', index: 1 }"},
      {"l", {Kind::InvalidCharacter, 0, 'l'}, "InvalidCharacter { character: 'l', index: 0 }"},
      {"a\n", {Kind::InvalidCharacter, 1, '\n'}, "InvalidCharacter { character: '\\n', index: 1 }"},
      {"ab\xc3\xa9", {Kind::NonAsciiCharacter, 2}, "NonAsciiCharacter { index: 2 }"},
      // Characters are read in order: a value grown too large fails before a later bad character.
      {max_text + "zzz0", {Kind::OutputTooLarge}, "OutputTooLarge"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_wire_digest(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // Every refused digest must carry its decode error, and the message stays the same whatever
    // the cause.
    ASSERT_TRUE(parsed.error().decode_error.has_value());
    EXPECT_EQ(*parsed.error().decode_error, c.error) << c.text;
    EXPECT_EQ(parsed.error().message(), "Unable to parse Digest (must be Base58 string of length 32)");
    EXPECT_EQ(parsed.error().debug(), "DigestParseError { decode_error: Some(" + c.debug + ") }");
  }
}

TEST(WireDigest, ThirtyTwoLeadingOnesAreTheZeroDigest) {
  // Because 32 leading '1's decode to 32 zero bytes, the zero digest has a valid text and is
  // accepted.
  auto parsed = parse_wire_digest(std::string(32, '1'));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, types::Bytes32{});
}

}  // namespace
}  // namespace vorn::convert
