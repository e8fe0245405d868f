// BLS12-381 keys and signatures of the minimal-signature-size scheme, read from bytes through
// blst: public keys are points of G2, signatures points of G1. They are carried and shown,
// never made or checked by this client.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace vorn::crypto {

inline constexpr size_t kBlsPublicKeySize = 96;               // compressed
inline constexpr size_t kBlsPublicKeyUncompressedSize = 192;
inline constexpr size_t kBlsSignatureSize = 48;               // compressed
inline constexpr size_t kBlsSignatureUncompressedSize = 96;

class BlsPublicKey {
 public:
  // 96 bytes with the top bit of the first byte set (compressed) or 192 bytes with it clear
  // (uncompressed), decoding to a point of the curve. No subgroup check and no check against
  // the point at infinity. Anything else: "Invalid value was given to the function".
  static base::Result<BlsPublicKey> from_bytes(std::span<const uint8_t> bytes);

  // The compressed form.
  const std::array<uint8_t, kBlsPublicKeySize>& bytes() const { return compressed_; }

  friend auto operator<=>(const BlsPublicKey&, const BlsPublicKey&) = default;

 private:
  std::array<uint8_t, kBlsPublicKeySize> compressed_{};
};

class BlsSignature {
 public:
  // 48 bytes with the top bit set (compressed) or 96 bytes with it clear (uncompressed),
  // decoding to a point of the curve; same rules and error as the public key.
  static base::Result<BlsSignature> from_bytes(std::span<const uint8_t> bytes);

  // The compressed form.
  const std::array<uint8_t, kBlsSignatureSize>& bytes() const { return compressed_; }

  friend auto operator<=>(const BlsSignature&, const BlsSignature&) = default;

 private:
  std::array<uint8_t, kBlsSignatureSize> compressed_{};
};

}  // namespace vorn::crypto
