/*
 * Key pairs are derived from a 32-byte seed through libsodium's seeded key generation. The pair
 * keeps libsodium's 64-byte secret key in a SecretArray whose first 32 bytes are the seed, and
 * signing and verifying call libsodium directly. The curve-point test recomputes the decompression
 * check with OpenSSL big numbers instead.
 */
#include "crypto/ed25519.h"

#include <openssl/bn.h>
#include <sodium.h>

#include <memory>

#include "crypto/errors.h"
#include "crypto/random.h"
#include "crypto/sodium_init.h"

namespace vorn::crypto {

// These tie the header's sizes to libsodium's, so a mismatch fails at compile time.
static_assert(crypto_sign_SEEDBYTES == kEd25519SeedSize);
static_assert(crypto_sign_PUBLICKEYBYTES == kEd25519PublicKeySize);
static_assert(crypto_sign_SECRETKEYBYTES == 64);
static_assert(crypto_sign_BYTES == kEd25519SignatureSize);

Ed25519KeyPair Ed25519KeyPair::from_seed(const SecretArray<kEd25519SeedSize>& seed) {
  detail::ensure_sodium();
  Ed25519KeyPair kp;
  crypto_sign_seed_keypair(kp.public_key_.data(), kp.expanded_.data(), seed.data());
  return kp;
}

base::Result<Ed25519KeyPair> Ed25519KeyPair::from_seed(std::span<const uint8_t> seed) {
  if (seed.size() != kEd25519SeedSize) return base::fail(invalid_value_error());
  // The size is checked above, so first<32> stays in range.
  return from_seed(SecretArray<kEd25519SeedSize>(seed.first<kEd25519SeedSize>()));
}

Ed25519KeyPair Ed25519KeyPair::generate() { return from_seed(random_secret<kEd25519SeedSize>()); }

Ed25519KeyPair Ed25519KeyPair::copy() const {
  Ed25519KeyPair kp;
  // Duplicates the secret through SecretArray::copy, since the class is otherwise move-only.
  kp.expanded_ = expanded_.copy();
  kp.public_key_ = public_key_;
  return kp;
}

std::span<const uint8_t, kEd25519SeedSize> Ed25519KeyPair::seed() const {
  // libsodium's secret key begins with the seed.
  return expanded_.span().first<kEd25519SeedSize>();
}

Ed25519Signature Ed25519KeyPair::sign(std::span<const uint8_t> message) const {
  Ed25519Signature sig{};
  // The signature length output is not needed, because it is always 64 bytes.
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), expanded_.data());
  return sig;
}

bool ed25519_verify(std::span<const uint8_t, kEd25519PublicKeySize> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t, kEd25519SignatureSize> signature) {
  detail::ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

namespace {

struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

}  // namespace

bool ed25519_is_curve_point(std::span<const uint8_t, kEd25519PublicKeySize> bytes) {
  // Little-endian y with the sign bit of x in the top bit of the last byte.
  std::array<uint8_t, 32> y_bytes;
  // Copied so that the sign bit can be cleared without touching the input.
  for (size_t i = 0; i < 32; ++i) y_bytes[i] = bytes[i];
  const bool x_sign = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7f;

  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!ctx) return false;
  BN_CTX_start(ctx.get());
  BIGNUM* p = BN_CTX_get(ctx.get());
  BIGNUM* d = BN_CTX_get(ctx.get());
  BIGNUM* t = BN_CTX_get(ctx.get());
  BIGNUM* y = BN_CTX_get(ctx.get());
  BIGNUM* y2 = BN_CTX_get(ctx.get());
  BIGNUM* u = BN_CTX_get(ctx.get());
  BIGNUM* v = BN_CTX_get(ctx.get());
  BIGNUM* w = BN_CTX_get(ctx.get());
  bool result = false;
  do {
    if (w == nullptr) break;  // BN_CTX_get failed; the later ones are null too
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    BN_zero(p);
    if (!BN_set_bit(p, 255) || !BN_sub_word(p, 19)) break;
    // d = -121665 / 121666 is built as the inverse of 121666, times 121665, then negated as p - d.
    if (!BN_set_word(t, 121666) || !BN_mod_inverse(d, t, p, ctx.get())) break;
    if (!BN_set_word(t, 121665) || !BN_mod_mul(d, d, t, p, ctx.get()) || !BN_mod_sub(d, p, d, p, ctx.get())) break;

    if (!BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y)) break;
    // Example: y = p would encode 0 a second time, so it is refused.
    if (BN_cmp(y, p) >= 0) break;  // non-canonical y

    // x^2 = u / v with u = y^2 - 1, v = d y^2 + 1. v is never zero (d is not a square), so
    // u / v is a square exactly when u * v is.
    if (!BN_mod_sqr(y2, y, p, ctx.get())) break;
    if (!BN_copy(u, y2) || !BN_sub_word(u, 1)) break;  // y2 < p, so u >= -1
    // u is -1 when y = 0; adding p turns it into p - 1.
    if (BN_is_negative(u) && !BN_add(u, u, p)) break;
    if (!BN_mod_mul(v, d, y2, p, ctx.get()) || !BN_add_word(v, 1)) break;
    if (!BN_mod_mul(w, u, v, p, ctx.get())) break;

    // v is never zero, so w = 0 means u = 0, that is y = 1 or y = p - 1.
    if (BN_is_zero(w)) {
      // x = 0: its sign bit must be clear.
      result = !x_sign;
      break;
    }
    // For the prime p this is the Legendre symbol: 1 for a nonzero square, -1 for a non-square.
    const int symbol = BN_kronecker(w, p, ctx.get());
    result = symbol == 1;
  } while (false);
  // Reached after every break, so the context frames stay balanced.
  BN_CTX_end(ctx.get());
  return result;
}

base::Result<Ed25519PublicKey> ed25519_public_key_from_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() != kEd25519PublicKeySize) return base::fail(invalid_value_error());
  auto fixed = bytes.first<kEd25519PublicKeySize>();
  // The same decompression test as ed25519_is_curve_point; no subgroup or small-order check is
  // made.
  if (!ed25519_is_curve_point(fixed)) return base::fail(invalid_value_error());
  Ed25519PublicKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = fixed[i];
  return key;
}

}  // namespace vorn::crypto
