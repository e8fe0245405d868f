// Base58 text of byte strings, Bitcoin alphabet, no checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure_texts.h"
#include "base/result.h"

namespace vorn::encoding {

inline constexpr std::string_view kBase58Alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Error texts of decode_base58.
inline constexpr std::string_view kBase58InvalidCharacter = base::kInvalidValue;
inline constexpr std::string_view kBase58TooLong = "Base58 text decodes to more bytes than allowed";

// Each leading zero byte becomes a leading "1"; the empty input gives the empty text.
std::string encode_base58(std::span<const uint8_t> bytes);

// Leading "1" characters give leading zero bytes; the empty text gives no bytes. The whole
// text is checked against the alphabet first, so a bad character always fails with
// kBase58InvalidCharacter. When the result would hold more than `max_bytes` bytes the decoder
// stops early with kBase58TooLong: pass the largest length you accept to bound the work on
// long untrusted texts (decoding is quadratic in the length).
base::Result<std::vector<uint8_t>> decode_base58(std::string_view text,
                                                 size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace vorn::encoding
