/*
 * Encodes and decodes Bech32 text: the human-readable part, a "1" separator, the payload regrouped
 * from 8-bit bytes into 5-bit symbols, and a six-symbol checksum. Both directions build the same
 * checksum input, the expanded hrp followed by the symbols, and run it through polymod. Encoding
 * appends six zero symbols and derives the checksum from the result; decoding runs the full symbol
 * string and expects the Bech32 constant. ZeroOnExit guards zero every vector of payload symbols
 * on all exit paths, and the decoded bytes are zeroed when the padding check fails.
 */
#include "encoding/bech32.h"

#include <array>
#include <cstring>

namespace vorn::encoding {
namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr uint32_t kBech32Constant = 1;
constexpr uint32_t kBech32mConstant = 0x2bc830a3;
constexpr size_t kChecksumLength = 6;

constexpr std::array<int8_t, 128> make_charset_table() {
  std::array<int8_t, 128> table{};
  table.fill(-1);
  for (size_t i = 0; i < kCharset.size(); ++i) table[static_cast<unsigned char>(kCharset[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kCharsetTable = make_charset_table();

// Folds each 5-bit value into a 30-bit checksum. The five bits shifted out at the top choose which
// generator words are XORed back in. The start value 1 is what an empty input returns.
uint32_t polymod(std::span<const uint8_t> values) {
  constexpr uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  uint32_t chk = 1;
  for (uint8_t v : values) {
    uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGen[i];
    }
  }
  return chk;
}

// hrp high bits, 0, hrp low bits (BIP-173 hrp expansion) followed by `data`.
std::vector<uint8_t> checksum_input(std::string_view hrp, std::span<const uint8_t> data) {
  std::vector<uint8_t> v;
  v.reserve(hrp.size() * 2 + 1 + data.size() + kChecksumLength);
  // E.g. hrp "a" (0x61) expands to [3, 0, 1].
  for (char c : hrp) v.push_back(static_cast<uint8_t>(static_cast<unsigned char>(c) >> 5));
  v.push_back(0);
  for (char c : hrp) v.push_back(static_cast<uint8_t>(static_cast<unsigned char>(c) & 31));
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// The data part may be a secret (a private key travels as Bech32 text), so every scratch
// buffer that held it is zeroed before it is released, on every path.
void zero(std::vector<uint8_t>& v) {
  // explicit_bzero keeps the zeroing even though the buffer is freed right after.
  if (!v.empty()) explicit_bzero(v.data(), v.size());
}
// Declared after the vector it guards, so it is destroyed first and zeroes the vector while its
// buffer still exists.
struct ZeroOnExit {
  std::vector<uint8_t>& v;
  ~ZeroOnExit() { zero(v); }
};

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool in_range(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 33 && u <= 126;
}

}  // namespace

base::Result<std::string> encode_bech32(std::string_view hrp, std::span<const uint8_t> bytes) {
  if (hrp.empty()) return base::fail("Bech32 human-readable part is empty");
  for (char c : hrp) {
    if (!in_range(c) || is_upper(c)) return base::fail("Bech32 human-readable part has an invalid character");
  }
  // Counts the 5-bit symbols needed, rounding up; e.g. 20 bytes are 160 bits, giving 32 symbols.
  const size_t symbols = (bytes.size() * 8 + 4) / 5;
  // Compare without overflow: hrp + "1" + symbols + checksum <= 90.
  if (hrp.size() + 1 + kChecksumLength > kBech32MaxLength ||
      symbols > kBech32MaxLength - hrp.size() - 1 - kChecksumLength) {
    return base::fail("Bech32 text would exceed 90 characters");
  }

  std::vector<uint8_t> data;
  ZeroOnExit data_guard{data};
  // symbols is the exact count, so the vector never reallocates and leaves no unzeroed copy
  // behind.
  data.reserve(symbols);
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    // acc is never masked, since at most twelve bits are pending. Older bits shift out of the
    // 32-bit word and are never read.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      data.push_back(static_cast<uint8_t>((acc >> bits) & 31));
    }
  }
  // Leftover bits move to the top of a last symbol and are zero-filled; e.g. the byte 0xff gives
  // symbols 31 and 28.
  if (bits > 0) data.push_back(static_cast<uint8_t>((acc << (5 - bits)) & 31));

  auto input = checksum_input(hrp, data);
  ZeroOnExit input_guard{input};
  // checksum_input reserved room for these six zero symbols, so the resize stays in the buffer
  // that input_guard zeroes.
  input.resize(input.size() + kChecksumLength, 0);
  // The XOR makes polymod over the finished symbols, checksum included, come out as
  // kBech32Constant, which decode_bech32 tests for.
  const uint32_t mod = polymod(input) ^ kBech32Constant;

  // Sized once, so no partial copy of the text is left behind by a reallocation.
  std::string out;
  out.reserve(hrp.size() + 1 + data.size() + kChecksumLength);
  out.append(hrp);
  out.push_back('1');
  for (uint8_t d : data) out.push_back(kCharset[d]);
  // Writes six 5-bit groups of the 30-bit result, highest first: shifts 25, 20, 15, 10, 5, 0.
  for (size_t i = 0; i < kChecksumLength; ++i) out.push_back(kCharset[(mod >> (5 * (5 - i))) & 31]);
  return out;
}

base::Result<Bech32Data> decode_bech32(std::string_view text) {
  if (text.size() > kBech32MaxLength) return base::fail("Bech32 text exceeds 90 characters");
  bool has_lower = false, has_upper = false;
  for (char c : text) {
    if (!in_range(c)) return base::fail("Bech32 text has a character outside ASCII 33-126");
    has_lower |= is_lower(c);
    has_upper |= is_upper(c);
  }
  if (has_lower && has_upper) return base::fail("Bech32 text mixes upper and lower case");

  // The charset has no "1", so the last "1" is the separator even when the hrp itself contains
  // one.
  size_t sep = text.rfind('1');
  if (sep == std::string_view::npos) return base::fail("Bech32 text has no separator");
  if (sep == 0) return base::fail("Bech32 human-readable part is empty");
  if (text.size() - sep - 1 < kChecksumLength) return base::fail("Bech32 data part is shorter than its checksum");

  // The checksum is computed over the lowercase hrp, so uppercase text checks against the same
  // value as its lowercase form.
  std::string hrp(text.substr(0, sep));
  for (auto& c : hrp) {
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<uint8_t> data;
  ZeroOnExit data_guard{data};
  data.reserve(text.size() - sep - 1);
  for (size_t i = sep + 1; i < text.size(); ++i) {
    char c = text[i];
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
    int8_t v = kCharsetTable[static_cast<unsigned char>(c)];
    if (v < 0) return base::fail("Bech32 data part has an invalid character");
    data.push_back(static_cast<uint8_t>(v));
  }

  auto input = checksum_input(hrp, data);
  ZeroOnExit input_guard{input};
  const uint32_t mod = polymod(input);
  // A result of kBech32mConstant means the text carries a valid Bech32m checksum, which is
  // reported apart from a plain bad checksum.
  if (mod == kBech32mConstant) return base::fail("Bech32m checksum where Bech32 is expected");
  if (mod != kBech32Constant) return base::fail("Bech32 checksum is invalid");

  // The payload symbols, without the checksum (the vector keeps its size so all of it is zeroed).
  const std::span<const uint8_t> payload(data.data(), data.size() - kChecksumLength);
  Bech32Data result{std::move(hrp), {}};
  // payload.size() * 5 / 8 is exactly the number of bytes the loop pushes, so the vector does not
  // reallocate and leave copies.
  result.bytes.reserve(payload.size() * 5 / 8);
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t d : payload) {
    // Twelve bits are enough, because at most seven bits are pending before a symbol adds five.
    acc = ((acc << 5) | d) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      result.bytes.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
    }
  }
  // Five or more leftover bits would be a whole symbol of padding, which no encoder writes, and
  // fewer leftover bits must all be zero. E.g. symbols 31 and 28 give the byte 0xff and two
  // leftover zero bits, which are accepted.
  if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) {
    zero(result.bytes);
    return base::fail("Bech32 data part has invalid padding");
  }
  return result;
}

}  // namespace vorn::encoding
