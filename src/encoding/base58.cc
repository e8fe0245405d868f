/*
 * Converts between byte strings and Base58 text by schoolbook base conversion. Encoding keeps a
 * little-endian array of base-58 digits, and for each input byte multiplies it by 256 and adds the
 * byte. Decoding keeps a little-endian byte array, and for each character multiplies it by 58 and
 * adds the digit. Leading zero bytes and leading "1" characters are carried across one for one,
 * outside the arithmetic. The decode table covers ASCII only, and digit_value maps any other byte
 * to -1.
 */
#include "encoding/base58.h"

#include <algorithm>
#include <array>

namespace vorn::encoding {
namespace {

constexpr std::array<int8_t, 128> make_decode_table() {
  std::array<int8_t, 128> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    table[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr auto kDecode = make_decode_table();

int digit_value(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 128 ? kDecode[u] : -1;
}

}  // namespace

std::string encode_base58(std::span<const uint8_t> bytes) {
  size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

  // Base-58 digits of the big-endian number, least significant first.
  std::vector<uint8_t> digits;
  // Reserves room for the digits; e.g. 32 bytes with no leading zeros reserve 32 * 138 / 100 + 1 =
  // 45.
  digits.reserve((bytes.size() - zeros) * 138 / 100 + 1);
  for (size_t i = zeros; i < bytes.size(); ++i) {
    uint32_t carry = bytes[i];
    for (auto& d : digits) {
      // Multiplies the running number by 256 and adds the byte. E.g. the single byte 0x3a (58)
      // ends as digits [0, 1], printed as "21".
      carry += static_cast<uint32_t>(d) << 8;
      d = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry != 0) {
      digits.push_back(static_cast<uint8_t>(carry % 58));
      carry /= 58;
    }
  }

  std::string out(zeros, '1');
  out.reserve(zeros + digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kBase58Alphabet[*it]);
  return out;
}

base::Result<std::vector<uint8_t>> decode_base58(std::string_view text, size_t max_bytes) {
  for (char c : text) {
    if (digit_value(c) < 0) return base::fail(std::string(kBase58InvalidCharacter));
  }
  size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  if (ones > max_bytes) return base::fail(std::string(kBase58TooLong));
  const size_t value_limit = max_bytes - ones;

  // Bytes of the number, least significant first; the number only grows with each digit,
  // so once it needs more than value_limit bytes the result is too long.
  std::vector<uint8_t> value;
  for (size_t i = ones; i < text.size(); ++i) {
    uint32_t carry = static_cast<uint32_t>(digit_value(text[i]));
    for (auto& b : value) {
      carry += static_cast<uint32_t>(b) * 58;
      b = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry != 0) {
      // The check runs before each new byte, so decoding stops as soon as the value part would
      // exceed max_bytes minus the leading zeros.
      if (value.size() >= value_limit) return base::fail(std::string(kBase58TooLong));
      value.push_back(static_cast<uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }

  std::vector<uint8_t> out(ones, 0);
  out.insert(out.end(), value.rbegin(), value.rend());
  return out;
}

}  // namespace vorn::encoding
