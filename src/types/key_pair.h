// The user's Ed25519 key pair: its Bech32 text form, its address and its
// signatures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/ed25519.h"
#include "types/identifiers.h"
#include "types/signatures.h"

namespace vorn::types {

// Ed25519 key pair; the private key is wiped when released.
class VornKeyPair {
 public:
  static constexpr std::string_view kBech32Prefix = "vornprivkey";

  // From a 32-byte private key (the Ed25519 seed).
  static Result<VornKeyPair> from_private_key(std::span<const uint8_t> private_key);
  // Flag byte 0x00 followed by the 32 private-key bytes.
  static Result<VornKeyPair> from_bytes(std::span<const uint8_t> bytes);
  static Result<VornKeyPair> decode(std::string_view text);
  Result<std::string> encode() const;

  VornKeyPair(const VornKeyPair& other) : key_(other.key_.copy()) {}
  VornKeyPair& operator=(const VornKeyPair& other) {
    if (this != &other) key_ = other.key_.copy();
    return *this;
  }
  VornKeyPair(VornKeyPair&&) noexcept = default;
  VornKeyPair& operator=(VornKeyPair&&) noexcept = default;

  VornKeyPair copy() const { return *this; }
  // The 32 private-key bytes (wiped with the key pair).
  std::span<const uint8_t, 32> to_bytes_no_flag() const { return key_.seed(); }
  const Ed25519PublicKeyBytes& public_key() const { return key_.public_key(); }
  VornAddress address() const { return VornAddress::from_ed25519_public_key(key_.public_key()); }
  SignatureScheme scheme() const { return SignatureScheme::Ed25519; }

  Signature sign(std::span<const uint8_t> message) const;

 private:
  explicit VornKeyPair(crypto::Ed25519KeyPair key) : key_(std::move(key)) {}
  crypto::Ed25519KeyPair key_;
};

}  // namespace vorn::types
