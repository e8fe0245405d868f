#include "encoding/hex.h"

#include <string>

namespace vorn::encoding {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string describe_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  return "byte " + std::to_string(u);
}

}  // namespace

bool is_hex_digit(char c) { return digit_value(c) >= 0; }

std::string encode_hex(std::span<const uint8_t> bytes) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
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
    if (digit_value(text[i]) < 0) {
      return base::fail("Invalid character " + describe_char(text[i]) + " at position " +
                        std::to_string(i));
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>((digit_value(text[2 * i]) << 4) | digit_value(text[2 * i + 1]));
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
