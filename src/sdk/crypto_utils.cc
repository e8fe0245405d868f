#include "sdk/crypto_utils.h"

#include "crypto/aes_ctr.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "encoding/hex.h"

namespace vorn::sdk::crypto_utils {

Commitment commitment(std::span<const std::uint8_t> data) { return crypto::blake2b256(data); }

std::string commitment_hex(std::span<const std::uint8_t> data) { return encoding::encode_hex(commitment(data)); }

WeightsKey new_weights_key() { return crypto::random_secret<kWeightsKeySize>(); }

base::Status<> apply_weights_keystream(const WeightsKey& key, std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out) {
  return crypto::aes256_ctr_zero_iv(key.span(), in, out);
}

base::Result<EncryptedWeights> encrypt_weights(std::span<const std::uint8_t> data,
                                               std::optional<std::span<const std::uint8_t, kWeightsKeySize>> key) {
  EncryptedWeights out{std::vector<std::uint8_t>(data.size()), key ? WeightsKey(*key) : new_weights_key()};
  VORN_CHECK(apply_weights_keystream(out.key, data, out.ciphertext));
  return out;
}

base::Result<std::vector<std::uint8_t>> decrypt_weights(std::span<const std::uint8_t> data,
                                                        std::span<const std::uint8_t, kWeightsKeySize> key) {
  std::vector<std::uint8_t> plain(data.size());
  VORN_CHECK(apply_weights_keystream(WeightsKey(key), data, plain));
  return plain;
}

}  // namespace vorn::sdk::crypto_utils
