/*
 * Computes digests and derived keys over byte spans. Blake2b-256 runs through libsodium's
 * streaming state, while SHA-256, HMAC-SHA512 and PBKDF2 use one-shot OpenSSL calls. Blake2b256
 * initialises libsodium when it is built, collects input through write and resets itself in
 * finalize, so one object can hash several messages in turn; blake2b256 wraps that cycle for a
 * single buffer. The OpenSSL wrappers check both the return code and the written length, and turn
 * either mismatch into a failed Result.
 */
#include "crypto/hash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include "crypto/sodium_init.h"

namespace vorn::crypto {

Blake2b256::Blake2b256() {
  detail::ensure_sodium();
  crypto_generichash_blake2b_init(&state_, nullptr, 0, 32);
}

Blake2b256::~Blake2b256() { wipe(&state_, sizeof state_); }

void Blake2b256::write(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) crypto_generichash_blake2b_update(&state_, bytes.data(), bytes.size());
}

Digest32 Blake2b256::finalize() {
  Digest32 out{};
  crypto_generichash_blake2b_final(&state_, out.data(), out.size());
  // Reinitialising leaves the object ready for a fresh message, so a later write never reaches a
  // finalised state.
  crypto_generichash_blake2b_init(&state_, nullptr, 0, 32);
  return out;
}

Digest32 blake2b256(std::span<const uint8_t> bytes) {
  Blake2b256 h;
  h.write(bytes);
  return h.finalize();
}

base::Result<Digest32> sha256(std::span<const uint8_t> bytes) {
  Digest32 out{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != out.size()) {
    return base::fail("SHA-256 failed");
  }
  return out;
}

base::Result<SecretArray<64>> hmac_sha512(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  // HMAC takes the key length as int, so a longer key is refused rather than cut short by the
  // cast.
  if (key.size() > static_cast<size_t>(INT_MAX)) return base::fail("HMAC-SHA512 key too long");
  SecretArray<64> out;
  unsigned int len = 0;
  // HMAC wants a non-null key pointer even for an empty key.
  static const uint8_t kEmpty = 0;
  const uint8_t* key_ptr = key.empty() ? &kEmpty : key.data();
  if (HMAC(EVP_sha512(), key_ptr, static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len) ==
          nullptr ||
      len != out.size()) {
    return base::fail("HMAC-SHA512 failed");
  }
  return out;
}

base::Result<SecretBytes> pbkdf2_hmac_sha512(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                             uint32_t iterations, size_t out_size) {
  // OpenSSL receives every length and the iteration count as int, hence the INT_MAX bounds; zero
  // iterations is refused outright.
  if (iterations == 0 || iterations > static_cast<uint32_t>(INT_MAX) ||
      password.size() > static_cast<size_t>(INT_MAX) || salt.size() > static_cast<size_t>(INT_MAX) ||
      out_size > static_cast<size_t>(INT_MAX)) {
    return base::fail("PBKDF2 parameters out of range");
  }
  SecretBytes out(out_size);
  static const uint8_t kEmpty = 0;
  const char* pass = reinterpret_cast<const char*>(password.empty() ? &kEmpty : password.data());
  const uint8_t* salt_ptr = salt.empty() ? &kEmpty : salt.data();
  // With out_size 0, OpenSSL is not called, and an empty SecretBytes comes back as success.
  if (out_size != 0 &&
      PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), salt_ptr, static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha512(), static_cast<int>(out_size), out.data()) != 1) {
    return base::fail("PBKDF2-HMAC-SHA512 failed");
  }
  return out;
}

}  // namespace vorn::crypto
