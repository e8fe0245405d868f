/*
 * Passes commitments, hex digests, key generation and the counter-mode cipher on to the crypto and
 * encoding libraries.
 */
#include "sdk/crypto_utils.h"

#include "crypto/aes_ctr.h"
#include "crypto/random.h"
#include "encoding/hex.h"

namespace vorn::sdk::crypto_utils {

Commitment commitment(std::span<const std::uint8_t> data) {
  CommitmentHasher hasher;
  hasher.update(data);
  return hasher.finish();
}

std::string commitment_hex(std::span<const std::uint8_t> data) { return encoding::encode_hex(commitment(data)); }

WeightsKey new_weights_key() { return crypto::random_secret<kWeightsKeySize>(); }

base::Status<> apply_weights_keystream(const WeightsKey& key, std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out) {
  // With the counter fixed at zero, one key always gives the same keystream, so applying it twice
  // restores the input.
  return crypto::aes256_ctr_zero_iv(key.span(), in, out);
}

}  // namespace vorn::sdk::crypto_utils
