// Readers of the text forms that identifiers take inside wire messages: hex
// for addresses and object ids, Base58 for digests.
//
// These are the wire's own readers, kept apart from the core parsers of
// addresses and digests on purpose: they accept other texts (right-aligned
// hex of any length up to 64 digits, with or without a lowercase "0x") and
// fail with other errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "types/identifiers.h"

namespace vorn::convert {

// ---- hex addresses -------------------------------------------------------------

struct HexAddressError {
  enum class Kind { EmptyInput, InputTooLong, InvalidHexCharacter };

  Kind kind = Kind::EmptyInput;
  // InputTooLong: the number of characters after an optional "0x".
  std::size_t length = 0;
  // InvalidHexCharacter: the offending byte of the text.
  std::uint8_t character = 0;

  static HexAddressError empty_input() { return {Kind::EmptyInput, 0, 0}; }
  static HexAddressError input_too_long(std::size_t length) { return {Kind::InputTooLong, length, 0}; }
  static HexAddressError invalid_hex_character(std::uint8_t c) { return {Kind::InvalidHexCharacter, 0, c}; }

  // EmptyInput, InputTooLong(65), InvalidHexCharacter(120)
  std::string debug() const;
  // The same as the debug text: this error is shown only inside another.
  std::string message() const { return debug(); }

  bool operator==(const HexAddressError&) const = default;
};

// The 32 bytes of a hex text, right-aligned: "0x" (lowercase x) is dropped
// from a text of two or more characters, at most 64 digits may remain, pairs
// are read from the right end (right digit checked first), an odd leading
// digit fills the low half of its byte, the rest stays zero. "0x" alone is
// all zeros; "0X" is not a prefix.
base::Result<types::Bytes32, HexAddressError> hex_address_bytes(std::string_view text);

struct AddressParseError {
  std::optional<HexAddressError> hex_error;

  // "Unable to parse Address (must be hex string of length 32)", whatever the cause.
  std::string message() const;
  // AddressParseError { hex_error: Some(EmptyInput) }
  std::string debug() const;

  bool operator==(const AddressParseError&) const = default;
};

// hex_address_bytes with its error wrapped; reads object ids and addresses.
base::Result<types::Bytes32, AddressParseError> parse_wire_address(std::string_view text);

// ---- Base58 digests ------------------------------------------------------------

// Why a Base58 digest text did not give 32 bytes.
struct Base58DigestError {
  enum class Kind {
    NonAsciiCharacter,  // a byte of 0x80 or above, at `index`
    InvalidCharacter,   // `character` outside the alphabet, at `index`
    OutputTooLarge,     // the value needs more than 32 bytes
    WrongLength,        // the text decodes to `length` bytes, fewer than 32
  };

  Kind kind = Kind::OutputTooLarge;
  std::size_t index = 0;
  char character = 0;
  std::size_t length = 0;

  // NonAsciiCharacter { index: 3 }, InvalidCharacter { character: '0', index: 5 },
  // OutputTooLarge, WrongLength { length: 20 }
  std::string debug() const;
  std::string message() const { return debug(); }

  bool operator==(const Base58DigestError&) const = default;
};

struct DigestParseError {
  std::optional<Base58DigestError> decode_error;

  // "Unable to parse Digest (must be Base58 string of length 32)", whatever the cause.
  std::string message() const;
  // DigestParseError { decode_error: Some(OutputTooLarge) }
  std::string debug() const;

  bool operator==(const DigestParseError&) const = default;
};

// Base58 (Bitcoin alphabet, no checksum) text of exactly 32 bytes. Characters
// are read from the first; each leading "1" stands for a zero byte. A text
// that decodes to fewer than 32 bytes (the empty text among them) is refused.
base::Result<types::Bytes32, DigestParseError> parse_wire_digest(std::string_view text);

}  // namespace vorn::convert
