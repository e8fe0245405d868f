// Key derivation: BIP-32 paths, SLIP-10 Ed25519 derivation from a seed, new keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "crypto/secret.h"
#include "types/identifiers.h"
#include "types/key_pair.h"
#include "types/vorn_error.h"

namespace vorn::keys {

inline constexpr uint32_t kHardened = 0x80000000u;

// A BIP-32 path such as m/44'/784'/0'/0'/0'.
struct DerivationPath {
  std::vector<uint32_t> indices;  // hardened indices carry kHardened

  static base::Result<DerivationPath> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const DerivationPath&) const = default;
};

// The path to use: the default m/44'/784'/0'/0'/0' when none is given; a given path
// must have five hardened components beginning 44', 784'. Failures are the ledger
// errors `SignatureKeyGenError` and `UnsupportedFeatureError`.
base::Result<DerivationPath, types::VornError> validate_path(types::SignatureScheme scheme,
                                                             const std::optional<DerivationPath>& path);

// SLIP-10 Ed25519 private key of a seed along hardened indices.
crypto::SecretArray<32> slip10_ed25519(std::span<const uint8_t> seed, const std::vector<uint32_t>& indices);

base::Result<std::pair<types::VornAddress, types::VornKeyPair>, types::VornError> derive_key_pair_from_path(
    std::span<const uint8_t> seed, const std::optional<DerivationPath>& path, types::SignatureScheme scheme);

struct NewKey {
  types::VornAddress address;
  types::VornKeyPair key_pair;
  types::SignatureScheme scheme;
  crypto::SecretBytes phrase;  // the mnemonic's words; wiped when released
};

// A fresh English mnemonic ("word12" .. "word24", default 12 words) and its key.
base::Result<NewKey> generate_new_key(types::SignatureScheme scheme, const std::optional<DerivationPath>& path,
                                      const std::optional<std::string>& word_length);

}  // namespace vorn::keys
