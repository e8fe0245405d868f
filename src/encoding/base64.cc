/*
 * Encodes and decodes Base64 for the two alphabets described by Alphabet: the standard one padded
 * with "=" and the URL-safe one without padding. One encoder and one decoder serve both,
 * parameterised by the alphabet. Their 256-entry decode tables are built at compile time, so any
 * byte, including those above 127, can index them directly. The decoder checks symbols, padding
 * and length before decoding, then the trailing bits of the last partial group, and reports the
 * first failure it finds.
 */
#include "encoding/base64.h"

#include <array>

namespace vorn::encoding {
namespace {

struct Alphabet {
  std::string_view symbols;
  bool padded;
};

constexpr Alphabet kStandard{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true};
constexpr Alphabet kUrlSafe{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false};

constexpr std::array<int8_t, 256> decode_table(const Alphabet& a) {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < a.symbols.size(); ++i) {
    table[static_cast<unsigned char>(a.symbols[i])] = static_cast<int8_t>(i);
  }
  return table;
}

std::string encode(std::span<const uint8_t> bytes, const Alphabet& a) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full three-byte group becomes four six-bit symbols, highest bits first.
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(a.symbols[(v >> 18) & 63]);
    out.push_back(a.symbols[(v >> 12) & 63]);
    out.push_back(a.symbols[(v >> 6) & 63]);
    out.push_back(a.symbols[v & 63]);
  }
  size_t rest = bytes.size() - i;
  // One leftover byte gives two symbols, the second carrying the byte's low two bits shifted up.
  // E.g. 0xff gives "/w", plus "==" when padded.
  if (rest == 1) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    out.push_back(a.symbols[(v >> 18) & 63]);
    out.push_back(a.symbols[(v >> 12) & 63]);
    if (a.padded) out.append("==");
  } else if (rest == 2) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out.push_back(a.symbols[(v >> 18) & 63]);
    out.push_back(a.symbols[(v >> 12) & 63]);
    out.push_back(a.symbols[(v >> 6) & 63]);
    if (a.padded) out.push_back('=');
  }
  return out;
}

// The offending character is shown as its byte value, so unprintable bytes stay readable. E.g. a
// space at offset 3 reads "Invalid symbol 32, offset 3."
std::string symbol_error(const char* what, char c, size_t offset) {
  return std::string(what) + " " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
         std::to_string(offset) + ".";
}

base::Result<std::vector<uint8_t>> decode(std::string_view text, const Alphabet& a,
                                          const std::array<int8_t, 256>& table) {
  // In the padded form the body ends at the first "="; only "=" may follow it.
  size_t body_len = text.size();
  // Only the padded alphabet treats "=" as special. For the URL-safe one, "=" stays in the body
  // and fails the symbol check as an unknown byte.
  if (a.padded) {
    size_t first_pad = text.find('=');
    if (first_pad != std::string_view::npos) body_len = first_pad;
  }
  std::string_view body = text.substr(0, body_len);
  for (size_t i = 0; i < body.size(); ++i) {
    if (table[static_cast<unsigned char>(body[i])] < 0) {
      return base::fail(symbol_error("Invalid symbol", body[i], i));
    }
  }
  // Everything after the first "=" must also be "=". A byte outside the alphabet is reported where
  // it stands, but a valid symbol there is reported as the misplaced "=" at body_len.
  for (size_t i = body_len; i < text.size(); ++i) {
    if (text[i] == '=') continue;
    if (table[static_cast<unsigned char>(text[i])] < 0) {
      return base::fail(symbol_error("Invalid symbol", text[i], i));
    }
    // A symbol after padding: the first "=" stands where a symbol belongs.
    return base::fail(symbol_error("Invalid symbol", '=', body_len));
  }
  size_t rest = body.size() % 4;
  // A single symbol in the last group carries six bits, less than one byte, so no encoder writes
  // this length.
  if (rest == 1) return base::fail("Invalid input length.");
  if (a.padded) {
    // Padding fills the last group exactly: two symbols and "==", or three and "=".
    size_t pad = text.size() - body_len;
    // E.g. a body of length 6 leaves rest 2, so exactly two "=" must follow; a body that is a
    // multiple of four takes none.
    size_t want = rest == 0 ? 0 : 4 - rest;
    if (pad != want) return base::fail("Invalid padding");
  }

  std::vector<uint8_t> out;
  out.reserve(body.size() / 4 * 3 + 2);
  auto sym = [&](size_t i) { return static_cast<uint32_t>(table[static_cast<unsigned char>(body[i])]); };
  size_t i = 0;
  for (; i + 4 <= body.size(); i += 4) {
    uint32_t v = (sym(i) << 18) | (sym(i + 1) << 12) | (sym(i + 2) << 6) | sym(i + 3);
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  if (rest == 2) {
    // Two symbols hold twelve bits, of which only the top eight form the byte. The second symbol's
    // low four bits must be zero, so each byte string has exactly one accepted text; e.g. "/w"
    // gives 0xff, while "/x" fails.
    if ((sym(i + 1) & 0x0f) != 0) return base::fail(symbol_error("Invalid last symbol", body[i + 1], i + 1));
    uint32_t v = (sym(i) << 18) | (sym(i + 1) << 12);
    out.push_back(static_cast<uint8_t>(v >> 16));
  } else if (rest == 3) {
    // Three symbols hold eighteen bits for two bytes, so the last symbol's low two bits must be
    // zero.
    if ((sym(i + 2) & 0x03) != 0) return base::fail(symbol_error("Invalid last symbol", body[i + 2], i + 2));
    uint32_t v = (sym(i) << 18) | (sym(i + 1) << 12) | (sym(i + 2) << 6);
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

constexpr std::array<int8_t, 256> kStandardTable = decode_table(kStandard);
constexpr std::array<int8_t, 256> kUrlSafeTable = decode_table(kUrlSafe);

}  // namespace

std::string encode_base64(std::span<const uint8_t> bytes) { return encode(bytes, kStandard); }
std::string encode_base64url(std::span<const uint8_t> bytes) { return encode(bytes, kUrlSafe); }

base::Result<std::vector<uint8_t>> decode_base64(std::string_view text) {
  return decode(text, kStandard, kStandardTable);
}
base::Result<std::vector<uint8_t>> decode_base64url(std::string_view text) {
  return decode(text, kUrlSafe, kUrlSafeTable);
}

}  // namespace vorn::encoding
