#include "encoding/hex.h"

#include <string>

#include "base/hex_digits.h"

namespace vorn::encoding {

std::string quoted_character(char c) {
  auto u = static_cast<unsigned char>(c);
  std::string out = "'";
  switch (u) {
    case 0x00: out += "\\0"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\'': out += "\\'"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (u < 0x20 || (u >= 0x7f && u <= 0xa0) || u == 0xad) {
        out += "\\u{";
        if (u >= 0x10) out += base::kLowerHexDigits[u >> 4];
        out += base::kLowerHexDigits[u & 0x0f];
        out += '}';
      } else if (u < 0x80) {
        out += c;
      } else {
        out += static_cast<char>(0xc0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3f));
      }
  }
  out += '\'';
  return out;
}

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
      return base::fail("Invalid character " + quoted_character(text[i]) + " at position " +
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
