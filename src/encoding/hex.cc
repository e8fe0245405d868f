#include "encoding/hex.h"

#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/hex_digits.h"
#include "base/utf8.h"

namespace vorn::encoding {

namespace {

// Shown as \u{..} in a quoted character: the unprintable code points, spaces
// other than U+0020, and marks that extend the character before them (they
// would sit on the opening quote).
bool shown_escaped(UChar32 c) {
  if (is_unprintable(static_cast<char32_t>(c))) return true;
  if (u_charType(c) == U_SPACE_SEPARATOR) return c != ' ';
  return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
}

// The character at `text[i]`: the whole code point when a well-formed UTF-8
// sequence starts there, else the byte read as the code point of the same
// number.
char32_t character_at(std::string_view text, size_t i) {
  const base::Utf8Step step = base::next_utf8(text, i);
  if (step.code_point < 0) return static_cast<unsigned char>(text[i]);
  return static_cast<char32_t>(step.code_point);
}

}  // namespace

bool is_unprintable(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED: return true;
    default: return false;
  }
}

std::string quoted_code_point(char32_t c) {
  std::string out = "'";
  switch (c) {
    case 0x00: out += "\\0"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\'': out += "\\'"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (c > 0x10ffff || shown_escaped(static_cast<UChar32>(c))) {
        base::append_unicode_escape(out, static_cast<std::uint32_t>(c));
      } else {
        char utf8[U8_MAX_LENGTH];
        int32_t length = 0;
        UBool failed = false;
        U8_APPEND(utf8, length, U8_MAX_LENGTH, static_cast<UChar32>(c), failed);
        (void)failed;  // a code point below U+110000 that is no surrogate always fits
        out.append(utf8, static_cast<size_t>(length));
      }
  }
  out += '\'';
  return out;
}

std::string quoted_character(char c) { return quoted_code_point(static_cast<unsigned char>(c)); }

bool is_hex_digit(char c) { return base::hex_digit_value(c) >= 0; }

std::string encode_hex(std::span<const uint8_t> bytes) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = base::kLowerHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = base::kLowerHexDigits[bytes[i] & 0x0f];
  }
  return out;
}

base::Status<> decode_hex_into(std::string_view text, std::span<uint8_t> out) {
  if (text.size() % 2 != 0) return base::fail("Odd number of digits");
  if (out.size() != text.size() / 2) {
    return base::fail("Invalid string length " + std::to_string(text.size()) + ", expected " +
                      std::to_string(out.size() * 2) + " digits");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (base::hex_digit_value(text[i]) < 0) {
      return base::fail("Invalid character " + quoted_code_point(character_at(text, i)) + " at position " +
                        std::to_string(i));
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>((base::hex_digit_value(text[2 * i]) << 4) | base::hex_digit_value(text[2 * i + 1]));
  }
  return base::ok_unit;
}

base::Result<std::vector<uint8_t>> decode_hex(std::string_view text) {
  if (text.size() % 2 != 0) return base::fail("Odd number of digits");
  std::vector<uint8_t> out(text.size() / 2);
  VORN_CHECK(decode_hex_into(text, out));
  return out;
}

base::Result<std::vector<uint8_t>> decode_hex_optional_prefix(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
  return decode_hex(text);
}

}  // namespace vorn::encoding
