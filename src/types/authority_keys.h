// Keys and quorum signatures of validators, as they arrive from the network:
// Ed25519 network and protocol keys, BLS authority names, aggregated signatures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/codec.h"
#include "types/identifiers.h"

namespace vorn::types {

// Ed25519 network, worker and protocol keys of validators.
template <class Tag>
struct ValidatorEd25519Key {
  Ed25519PublicKeyBytes bytes{};
  auto operator<=>(const ValidatorEd25519Key&) const = default;
};
struct NetworkPublicKeyTag {
  static constexpr std::string_view kName = "NetworkPublicKey";
};
struct ProtocolPublicKeyTag {
  static constexpr std::string_view kName = "ProtocolPublicKey";
};
using NetworkPublicKey = ValidatorEd25519Key<NetworkPublicKeyTag>;
using ProtocolPublicKey = ValidatorEd25519Key<ProtocolPublicKeyTag>;

std::string base64_text(std::span<const uint8_t> bytes);

template <class Tag>
struct Codec<ValidatorEd25519Key<Tag>> {
  static Value readable(const ValidatorEd25519Key<Tag>& v) { return Value(base64_text(v.bytes)); }
  static void debug(std::string& out, const ValidatorEd25519Key<Tag>& v) {
    out += std::string(Tag::kName) + "(" + base64_text(v.bytes) + ")";
  }
};

// Compressed BLS12-381 (min-sig) public key: the name of a validator.
struct AuthorityPublicKeyBytes {
  std::array<uint8_t, 96> bytes{};
  auto operator<=>(const AuthorityPublicKeyBytes&) const = default;
};

template <>
struct Codec<AuthorityPublicKeyBytes> {
  static Value readable(const AuthorityPublicKeyBytes& v) { return Value(base64_text(v.bytes)); }
  static void debug(std::string& out, const AuthorityPublicKeyBytes& v);
};

// The readable form of an aggregated 48-byte BLS12-381 signature: its standard Base64 text.
Value readable_aggregate_signature(const std::array<uint8_t, 48>& signature);

// Aggregated BLS12-381 signature with the bitmap of signer indices.
struct AuthorityQuorumSignInfo {
  uint64_t epoch = 0;
  std::array<uint8_t, 48> signature{};
  std::vector<uint32_t> signers;  // ascending signer indices

  // Portable serialisation of the signer bitmap.
  Result<std::vector<uint8_t>> signers_map_bytes() const;
  static Result<AuthorityQuorumSignInfo> with_bitmap(uint64_t epoch, std::array<uint8_t, 48> signature,
                                                     std::span<const uint8_t> portable_bitmap);
  bool operator==(const AuthorityQuorumSignInfo&) const = default;
};

template <>
struct Codec<AuthorityQuorumSignInfo> {
  static Result<Value> readable_checked(const AuthorityQuorumSignInfo& v);
  static Value readable(const AuthorityQuorumSignInfo& v);
};

}  // namespace vorn::types
