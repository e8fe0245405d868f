// Ed25519 (RFC 8032) through libsodium. A user's secret key is the 32-byte seed.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "crypto/secret.h"

namespace vorn::crypto {

inline constexpr size_t kEd25519SeedSize = 32;
inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

using Ed25519PublicKey = std::array<uint8_t, kEd25519PublicKeySize>;
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureSize>;

// A seed and its public key. Move-only; the seed is wiped when released.
class Ed25519KeyPair {
 public:
  // Exactly 32 bytes, else "Invalid value was given to the function".
  static base::Result<Ed25519KeyPair> from_seed(std::span<const uint8_t> seed);
  static Ed25519KeyPair from_seed(const SecretArray<kEd25519SeedSize>& seed);
  // A fresh random seed.
  static Ed25519KeyPair generate();

  Ed25519KeyPair(Ed25519KeyPair&&) noexcept = default;
  Ed25519KeyPair& operator=(Ed25519KeyPair&&) noexcept = default;
  Ed25519KeyPair copy() const;

  std::span<const uint8_t, kEd25519SeedSize> seed() const;
  const Ed25519PublicKey& public_key() const { return public_key_; }

  // Deterministic detached signature of the message.
  Ed25519Signature sign(std::span<const uint8_t> message) const;

 private:
  Ed25519KeyPair() = default;

  SecretArray<64> expanded_;  // libsodium's secret key: seed followed by the public key
  Ed25519PublicKey public_key_{};
};

// Checks a detached signature (libsodium's rules: canonical encodings, no small-order keys).
bool ed25519_verify(std::span<const uint8_t, kEd25519PublicKeySize> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t, kEd25519SignatureSize> signature);

// True when the 32 bytes decode to a point of the curve under RFC 8032 section 5.1.3: the
// y coordinate below p = 2^255 - 19, x^2 = (y^2 - 1) / (d y^2 + 1) a square mod p, and not
// x = 0 with the sign bit set. Points of small order and outside the prime-order subgroup
// are accepted.
bool ed25519_is_curve_point(std::span<const uint8_t, kEd25519PublicKeySize> bytes);

// A public key from the network: exactly 32 bytes that decode to a curve point, else
// "Invalid value was given to the function".
base::Result<Ed25519PublicKey> ed25519_public_key_from_bytes(std::span<const uint8_t> bytes);

}  // namespace vorn::crypto
