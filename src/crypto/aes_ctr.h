// AES-256 in counter mode with an all-zero initial counter block (no nonce): keystream block
// i is AES-256 of the 128-bit big-endian number i. Encryption and decryption are the same XOR.
// Used for model weights, where each key encrypts one buffer only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace vorn::crypto {

inline constexpr size_t kAes256KeySize = 32;

// `out` must be as long as `in`; it may be the same buffer (in place) but must not overlap
// it otherwise.
base::Status<> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key, std::span<const uint8_t> in,
                                  std::span<uint8_t> out);

base::Result<std::vector<uint8_t>> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key,
                                                      std::span<const uint8_t> in);

}  // namespace vorn::crypto
