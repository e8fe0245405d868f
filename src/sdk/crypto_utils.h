// Commitments and model-weight encryption: Blake2b-256 digests of exact
// bytes, and AES-256 in counter mode from an all-zero counter block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "crypto/hash.h"
#include "crypto/secret.h"

namespace vorn::sdk::crypto_utils {

using Commitment = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kWeightsKeySize = 32;
// An AES-256 key for one weights buffer; wiped when released.
using WeightsKey = crypto::SecretArray<kWeightsKeySize>;

// The commitment of content given in pieces: update() with each piece in
// order, then finish() gives the commitment of them all, and the hasher
// starts over, empty.
class CommitmentHasher {
 public:
  void update(std::span<const std::uint8_t> piece) { hasher_.update(piece); }
  Commitment finish() { return hasher_.finalize(); }

 private:
  // Blake2b-256 (digest length 32 in the parameter block; no key).
  crypto::Blake2b256 hasher_;
};

// The commitment of `data`, as CommitmentHasher gives it.
Commitment commitment(std::span<const std::uint8_t> data);
// The same digest as 64 lowercase hex digits, no prefix.
std::string commitment_hex(std::span<const std::uint8_t> data);

// 32 bytes from the secure random source.
WeightsKey new_weights_key();

// Keystream XOR of `in` into `out` (same length; may be the same buffer):
// encryption and decryption alike. Fails only if the cipher library cannot run.
base::Status<> apply_weights_keystream(const WeightsKey& key, std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out);

}  // namespace vorn::sdk::crypto_utils
