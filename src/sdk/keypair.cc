/*
 * Builds a Keypair from fresh randomness, a mnemonic phrase, raw secret bytes or encoded text, and
 * also encodes the held key and signs transaction data with it. Each path ends by moving a
 * types::VornKeyPair into the Keypair. Library errors from the phrase, secret and text paths are
 * turned into Error::key, with a prefix that names the failed step. generate and to_encoded report
 * only a plain internal failure.
 */
#include "sdk/keypair.h"

#include <optional>

#include "crypto/secret.h"
#include "keys/key_derive.h"
#include "keys/mnemonic.h"

namespace vorn::sdk {

base::Result<Keypair> Keypair::generate() {
  auto fresh = keys::generate_new_key(types::SignatureScheme::Ed25519, std::nullopt, std::nullopt);
  // Only key_pair is taken from the generation result; the other parts of the result are dropped.
  if (!fresh.ok()) return base::fail("Ed25519 key generation should not fail");
  return Keypair(std::move(fresh->key_pair));
}

base::Result<Keypair, Error> Keypair::from_mnemonic(std::string_view phrase) {
  auto mnemonic = keys::Mnemonic::parse(phrase);
  if (!mnemonic.ok()) return base::fail(Error::key("Invalid mnemonic: " + mnemonic.error().message()));
  // The passphrase is empty. Under BIP-39, any other passphrase gives a different seed from the
  // same phrase, and so a different key.
  crypto::SecretArray<64> seed = mnemonic->to_seed("");
  // The path is passed as std::nullopt. The derived key is the second member of the returned pair.
  auto derived = keys::derive_key_pair_from_path(seed.span(), std::nullopt, types::SignatureScheme::Ed25519);
  if (!derived.ok()) return base::fail(Error::key("Key derivation failed: " + derived.error().debug()));
  return Keypair(std::move(derived->second));
}

base::Result<Keypair, Error> Keypair::from_secret_key(std::span<const std::uint8_t> secret) {
  auto key = types::VornKeyPair::from_private_key(secret);
  if (!key.ok()) return base::fail(Error::key("Invalid secret key: " + key.error().message()));
  return Keypair(std::move(key).value());
}

base::Result<Keypair, Error> Keypair::from_encoded(std::string_view text) {
  auto key = types::VornKeyPair::decode(text);
  if (!key.ok()) return base::fail(Error::key("Failed to decode key: " + key.error().message()));
  return Keypair(std::move(key).value());
}

base::Result<std::string> Keypair::to_encoded() const {
  auto text = key_.encode();
  if (!text.ok()) return base::fail("Bech32 encoding should not fail");
  return std::move(text).value();
}

types::SignedTransaction Keypair::sign_transaction(types::TransactionData data) const {
  types::Signature signature = types::Signature::new_secure(
      types::IntentMessageRef<types::TransactionData>{types::Intent::transaction_data(), data}, key_);
  return types::SignedTransaction::from_data(std::move(data), {signature});
}

}  // namespace vorn::sdk
