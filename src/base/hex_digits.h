// Hexadecimal digits, for the encoders and parsers of every layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::base {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value 0 to 15 of a hex digit of either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends "\u{..}": the value in lowercase hex digits without leading zeros,
// the escape of a code point in debug and error texts.
inline void append_unicode_escape(std::string& out, std::uint32_t value) {
  char digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = kLowerHexDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  out += "\\u{";
  while (count > 0) out += digits[--count];
  out += '}';
}

}  // namespace vorn::base
