// Bech32 text (BIP-173 checksum only) of a human-readable part and a byte string.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn::encoding {

inline constexpr size_t kBech32MaxLength = 90;

struct Bech32Data {
  std::string hrp;             // lowercase
  std::vector<uint8_t> bytes;  // the data part regrouped from 5 to 8 bits
};

// Writes lowercase text: hrp, "1", the bytes regrouped into 5-bit symbols (the last one
// zero-padded), then the six-symbol BIP-173 checksum. Fails when the hrp is empty, has a
// character outside ASCII 33-126 or an uppercase letter, or when the text would exceed 90
// characters.
base::Result<std::string> encode_bech32(std::string_view hrp, std::span<const uint8_t> bytes);

// Reads text under BIP-173: at most 90 characters, all ASCII 33-126, not mixed case; the
// last "1" separates a non-empty hrp from at least six data symbols; the BIP-173 checksum
// must hold (a Bech32m checksum is refused); the 5-bit symbols regroup into bytes with fewer
// than five padding bits, all zero. Each failure has its own text.
base::Result<Bech32Data> decode_bech32(std::string_view text);

}  // namespace vorn::encoding
