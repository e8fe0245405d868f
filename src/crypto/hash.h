// Hash functions: Blake2b-256 (libsodium), SHA-256, HMAC-SHA512 and PBKDF2-HMAC-SHA512
// (OpenSSL).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "bcs/sink.h"
#include "crypto/secret.h"

namespace vorn::crypto {

using Digest32 = std::array<uint8_t, 32>;

// Blake2b with a 32-byte output set in its parameter block (no key, salt or personalisation),
// not a cut 64-byte digest. A canonical-bytes sink, so writers stream straight into it.
class Blake2b256 final : public bcs::Sink {
 public:
  Blake2b256();
  ~Blake2b256() override;
  Blake2b256(const Blake2b256&) = default;  // forks the running state
  Blake2b256& operator=(const Blake2b256&) = default;

  void write(std::span<const uint8_t> bytes) override;
  void update(std::span<const uint8_t> bytes) { write(bytes); }
  // The digest of everything written so far; the hasher then starts over, empty.
  Digest32 finalize();

 private:
  crypto_generichash_blake2b_state state_;
};

Digest32 blake2b256(std::span<const uint8_t> bytes);

// OpenSSL reports failures only when it cannot run at all (no memory, no provider); they come
// back as errors rather than stopping the process.
base::Result<Digest32> sha256(std::span<const uint8_t> bytes);
base::Result<SecretArray<64>> hmac_sha512(std::span<const uint8_t> key, std::span<const uint8_t> data);

// `iterations` at least 1; `out_size` bytes of derived key.
base::Result<SecretBytes> pbkdf2_hmac_sha512(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                             uint32_t iterations, size_t out_size);

}  // namespace vorn::crypto
