// BLS12-381 keys made by blst from a seed byte, for tests that need real
// validator keys and signatures (min-sig: public keys in G2, signatures in G1).
#pragma once

#include <blst.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace vorn::testing {

// The secret key blst derives from 32 bytes of `seed`.
inline blst_scalar bls_secret(uint8_t seed) {
  std::array<uint8_t, 32> ikm;
  ikm.fill(seed);
  blst_scalar secret;
  blst_keygen(&secret, ikm.data(), ikm.size(), nullptr, 0);
  return secret;
}

// The compressed G2 public key (96 bytes) of bls_secret(seed).
inline std::array<uint8_t, 96> bls_public_key(uint8_t seed) {
  blst_scalar secret = bls_secret(seed);
  blst_p2 point;
  blst_sk_to_pk_in_g2(&point, &secret);
  std::array<uint8_t, 96> bytes;
  blst_p2_compress(bytes.data(), &point);
  return bytes;
}

// The compressed G1 signature (48 bytes) by bls_secret(seed) of the one byte
// `seed`, hashed to the curve with the domain separation tag `dst`.
inline std::array<uint8_t, 48> bls_signature(uint8_t seed, std::string_view dst) {
  blst_scalar secret = bls_secret(seed);
  blst_p1 hash, signature;
  blst_hash_to_g1(&hash, &seed, 1, reinterpret_cast<const uint8_t*>(dst.data()), dst.size(), nullptr, 0);
  blst_sign_pk_in_g2(&signature, &hash, &secret);
  std::array<uint8_t, 48> bytes;
  blst_p1_compress(bytes.data(), &signature);
  return bytes;
}

// The tags of the two kinds of signature the tests make.
inline constexpr std::string_view kBlsProofOfPossessionTag = "BLS_POP_BLS12381G1_XMD:SHA-256_SSWU_RO_POP_";
inline constexpr std::string_view kBlsSignatureTag = "BLS_SIG_BLS12381G1_XMD:SHA-256_SSWU_RO_NUL_";

}  // namespace vorn::testing
