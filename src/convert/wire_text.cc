/*
 * Parses wire text into 32-byte values, either hex account addresses or Base58 digests. The error
 * types carry a fixed message() and a debug() text that names the failure kind and its details.
 * hex_address_bytes does the hex decoding, and parse_wire_address wraps its error in an
 * AddressParseError. parse_wire_digest multiplies a little-endian big number by 58 for each
 * character, adds leading zero bytes for the leading ones, and reverses the result into the
 * output.
 */
#include "convert/wire_text.h"

#include <array>

#include "base/hex_digits.h"
#include "encoding/base58.h"
#include "encoding/hex.h"

namespace vorn::convert {

// ---- hex addresses -------------------------------------------------------------

std::string HexAddressError::debug() const {
  // The switch returns for each declared kind. The trailing return is reached only by a value
  // outside the enumeration.
  switch (kind) {
    case Kind::EmptyInput: return "EmptyInput";
    case Kind::InputTooLong: return "InputTooLong(" + std::to_string(length) + ")";
    case Kind::InvalidHexCharacter: return "InvalidHexCharacter(" + std::to_string(character) + ")";
  }
  return "EmptyInput";
}

base::Result<types::Bytes32, HexAddressError> hex_address_bytes(std::string_view text) {
  types::Bytes32 out{};
  if (text.empty()) return base::fail(HexAddressError::empty_input());
  // A single character is read before any prefix check. For example, "7" gives out[31] = 7 with
  // every other byte zero.
  if (text.size() == 1) {
    const int value = base::hex_digit_value(text[0]);
    if (value < 0) return base::fail(HexAddressError::invalid_hex_character(static_cast<uint8_t>(text[0])));
    out[31] = static_cast<uint8_t>(value);
    return out;
  }
  // Only a lowercase "0x" is stripped. "0x" alone becomes empty here, so the loops below do
  // nothing and the result is 32 zero bytes rather than EmptyInput.
  if (text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
  // At most 64 digits are allowed after the prefix. For example, 65 digits give InputTooLong(65).
  if (text.size() > 2 * out.size()) return base::fail(HexAddressError::input_too_long(text.size()));

  auto digit = [](char c) -> base::Result<uint8_t, HexAddressError> {
    const int value = base::hex_digit_value(c);
    if (value < 0) return base::fail(HexAddressError::invalid_hex_character(static_cast<uint8_t>(c)));
    return static_cast<uint8_t>(value);
  };
  // Pairs from the right end, into bytes from the last one backwards.
  size_t end = text.size();
  size_t position = out.size();
  // The digits are right-aligned. For example, "abc" puts 0xbc in out[31] and then the leftover
  // 'a' in out[30] as 0x0a, leaving the leading bytes zero.
  while (end >= 2) {
    VORN_TRY(uint8_t low, digit(text[end - 1]));
    VORN_TRY(uint8_t high, digit(text[end - 2]));
    out[--position] = static_cast<uint8_t>((high << 4) | low);
    end -= 2;
  }
  if (end == 1) {
    VORN_TRY(uint8_t low, digit(text[0]));
    out[--position] = low;
  }
  return out;
}

std::string AddressParseError::message() const { return "Unable to parse Address (must be hex string of length 32)"; }

std::string AddressParseError::debug() const {
  return "AddressParseError { hex_error: " + (hex_error ? "Some(" + hex_error->debug() + ")" : std::string("None")) +
         " }";
}

// Every hex failure, whatever its kind, is wrapped as the address error's inner error.
base::Result<types::Bytes32, AddressParseError> parse_wire_address(std::string_view text) {
  auto bytes = hex_address_bytes(text);
  if (!bytes.ok()) return base::fail(AddressParseError{bytes.error()});
  return *bytes;
}

// ---- Base58 digests ------------------------------------------------------------

std::string Base58DigestError::debug() const {
  switch (kind) {
    case Kind::NonAsciiCharacter: return "NonAsciiCharacter { index: " + std::to_string(index) + " }";
    case Kind::InvalidCharacter:
      return "InvalidCharacter { character: " + encoding::quoted_character(character) +
             ", index: " + std::to_string(index) + " }";
    case Kind::OutputTooLarge: return "OutputTooLarge";
    case Kind::WrongLength: return "WrongLength { length: " + std::to_string(length) + " }";
  }
  return "OutputTooLarge";
}

std::string DigestParseError::message() const { return "Unable to parse Digest (must be Base58 string of length 32)"; }

std::string DigestParseError::debug() const {
  return "DigestParseError { decode_error: " +
         (decode_error ? "Some(" + decode_error->debug() + ")" : std::string("None")) + " }";
}

namespace {

// Built at compile time. Each ASCII code maps to its index in the alphabet, and every other code
// maps to -1.
constexpr std::array<int8_t, 128> make_digit_table() {
  std::array<int8_t, 128> table{};
  for (auto& value : table) value = -1;
  for (size_t i = 0; i < encoding::kBase58Alphabet.size(); ++i) {
    table[static_cast<unsigned char>(encoding::kBase58Alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr auto kDigitValue = make_digit_table();

base::Unexpected<DigestParseError> digest_error(Base58DigestError::Kind kind, size_t index = 0, char character = 0,
                                                size_t length = 0) {
  return base::fail(DigestParseError{Base58DigestError{kind, index, character, length}});
}

}  // namespace

base::Result<types::Bytes32, DigestParseError> parse_wire_digest(std::string_view text) {
  using Kind = Base58DigestError::Kind;
  // The value so far, least significant byte first, and how many of its bytes are in use.
  std::array<uint8_t, 32> value{};
  size_t used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return digest_error(Kind::NonAsciiCharacter, i);
    const int digit = kDigitValue[c];  // NOLINT(bugprone-signed-char-misuse): a digit, or -1 for none
    if (digit < 0) return digest_error(Kind::InvalidCharacter, i, text[i]);
    uint32_t carry = static_cast<uint32_t>(digit);
    // Multiplies the bytes in use by 58 and adds the digit, carrying upward from the least
    // significant byte.
    for (size_t j = 0; j < used; ++j) {
      carry += static_cast<uint32_t>(value[j]) * 58;
      value[j] = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry != 0) {
      // A value needing more than 32 bytes fails as soon as the 33rd byte is needed.
      if (used == value.size()) return digest_error(Kind::OutputTooLarge);
      value[used++] = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
  }
  // Each leading "1" is one more zero byte at the high end.
  size_t length = used;
  // A leading '1' has digit 0 and adds nothing to the value, so each one is counted here as an
  // extra zero byte.
  for (size_t i = 0; i < text.size() && text[i] == '1'; ++i) {
    if (length == value.size()) return digest_error(Kind::OutputTooLarge);
    ++length;
  }
  // The total must be exactly 32. For example, empty text gives length 0 and fails as WrongLength
  // { length: 0 }.
  if (length != value.size()) return digest_error(Kind::WrongLength, 0, 0, length);

  types::Bytes32 out{};
  // Reverses into big-endian order. The high bytes that correspond to the leading ones stay zero.
  for (size_t j = 0; j < used; ++j) out[out.size() - 1 - j] = value[j];
  return out;
}

}  // namespace vorn::convert
