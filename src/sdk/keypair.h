// The SDK's signing identity: one Ed25519 key pair, with the ways to create,
// export and use it. The private key is wiped when the key pair is released.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sdk/error.h"
#include "types/envelope.h"
#include "types/identifiers.h"
#include "types/key_pair.h"
#include "types/transaction.h"

namespace vorn::sdk {

class Keypair {
 public:
  // A fresh random key: the key of a fresh 12-word English mnemonic along
  // m/44'/784'/0'/0'/0' (the phrase is dropped). Fails only as an internal
  // fault, "Ed25519 key generation should not fail".
  static base::Result<Keypair> generate();
  // BIP-39 English phrase, empty passphrase, SLIP-10 along m/44'/784'/0'/0'/0'.
  // Error::key "Invalid mnemonic: {kind}" or "Key derivation failed: {debug}".
  static base::Result<Keypair, Error> from_mnemonic(std::string_view phrase);
  // Exactly 32 private-key bytes; else Error::key "Invalid secret key: {}".
  static base::Result<Keypair, Error> from_secret_key(std::span<const std::uint8_t> secret);
  // Bech32 "vornprivkey1..."; else Error::key "Failed to decode key: {}".
  static base::Result<Keypair, Error> from_encoded(std::string_view text);

  explicit Keypair(types::VornKeyPair key) : key_(std::move(key)) {}
  Keypair(Keypair&&) noexcept = default;
  Keypair& operator=(Keypair&&) noexcept = default;
  Keypair(const Keypair&) = delete;  // copies are made by name
  Keypair& operator=(const Keypair&) = delete;

  // An independent duplicate, for a task that signs on its own.
  Keypair copy() const { return Keypair(key_.copy()); }

  // Bech32 text of the private key; fails only as an internal fault,
  // "Bech32 encoding should not fail".
  base::Result<std::string> to_encoded() const;
  // The 32 private-key bytes, without the flag byte; wiped with the key pair.
  std::span<const std::uint8_t, 32> to_secret_key() const { return key_.to_bytes_no_flag(); }
  types::VornAddress address() const { return key_.address(); }
  const types::VornKeyPair& key_pair() const { return key_; }

  // Signs the intent message of `data` (transaction intent: scope 0, version
  // 0, application 1): Ed25519 over Blake2b-256 of its canonical bytes. The
  // result holds exactly this one signature; nothing is sent.
  types::SignedTransaction sign_transaction(types::TransactionData data) const;

 private:
  types::VornKeyPair key_;
};

}  // namespace vorn::sdk
