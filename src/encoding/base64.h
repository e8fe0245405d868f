// Base64 text of byte strings in two strict flavours: the standard alphabet with "="
// padding, and the URL-safe alphabet ("-" and "_") without padding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn::encoding {

// Standard alphabet, padded to a multiple of four characters.
std::string encode_base64(std::span<const uint8_t> bytes);

// URL-safe alphabet, no padding.
std::string encode_base64url(std::span<const uint8_t> bytes);

// Decoders accept exactly what the matching encoder writes: a character outside the alphabet
// (including whitespace and the other flavour's characters), "=" anywhere but as the padding
// of the standard form, missing or excess padding, a length no encoder gives, and non-zero
// bits after the last whole byte are all refused. Error texts:
//   "Invalid symbol {byte}, offset {i}."       a byte outside the alphabet at offset i
//   "Invalid last symbol {byte}, offset {i}."  the last symbol leaves non-zero bits
//   "Invalid input length."                    a length no encoder writes
//   "Invalid padding"                          padding missing, misplaced or too long
base::Result<std::vector<uint8_t>> decode_base64(std::string_view text);
base::Result<std::vector<uint8_t>> decode_base64url(std::string_view text);

}  // namespace vorn::encoding
