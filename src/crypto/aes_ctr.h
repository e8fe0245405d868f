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

// Inputs of at least this many bytes are split across threads: each block's counter is its
// index, so chunks starting on a block boundary are independent.
inline constexpr size_t kAesCtrParallelThreshold = size_t{8} << 20;

// `out` must be as long as `in`; it may be the same buffer (in place) but must not overlap
// it otherwise. `threads` caps the threads used (0: one per core for large inputs, one
// thread below kAesCtrParallelThreshold); the bytes are the same for every count.
base::Status<> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key, std::span<const uint8_t> in,
                                  std::span<uint8_t> out, unsigned threads = 0);

base::Result<std::vector<uint8_t>> aes256_ctr_zero_iv(std::span<const uint8_t, kAes256KeySize> key,
                                                      std::span<const uint8_t> in);

}  // namespace vorn::crypto
