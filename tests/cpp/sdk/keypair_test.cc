/*
 * Exercises the SDK keypair from one fixed mnemonic and from a generated key. Rebuilding a keypair
 * from its secret key bytes, from its encoded text or by copy must keep the address. Each
 * constructor must report bad input as a Key error with an exact message. sign_transaction must
 * wrap the data in a transaction-data intent that carries a single signature made with this key.
 */
#include "sdk/keypair.h"

#include <gtest/gtest.h>

#include <vector>

#include "types/codec.h"

namespace vorn::sdk {
namespace {

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The IDs are filled with fixed bytes, so two calls with the same key build equal data, which the
// determinism check at the end relies on.
types::TransactionData sample_transaction(const Keypair& key) {
  types::ObjectID challenge;
  challenge.bytes.fill(0x11);
  types::ObjectRef gas;
  gas.object_id.bytes.fill(0x33);
  return types::TransactionData::v1({types::kind::ReportChallenge{challenge}}, key.address(), {gas});
}

TEST(SdkKeypair, RoundTripsKeepTheAddress) {
  auto key = Keypair::from_mnemonic(kPhrase);
  ASSERT_TRUE(key.ok());
  auto from_secret = Keypair::from_secret_key(key->to_secret_key());
  ASSERT_TRUE(from_secret.ok());
  EXPECT_EQ(from_secret->address(), key->address());
  auto encoded = key->to_encoded();
  ASSERT_TRUE(encoded.ok());
  EXPECT_TRUE(encoded->starts_with("vornprivkey1"));
  auto decoded = Keypair::from_encoded(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->address(), key->address());
  Keypair copy = key->copy();
  EXPECT_EQ(copy.address(), key->address());
  EXPECT_NE(copy.to_secret_key().data(), key->to_secret_key().data());  // its own secret
}

TEST(SdkKeypair, ConstructorErrorsAreKeyErrors) {
  // A 31-byte key, which from_secret_key must reject with the first message below.
  std::vector<uint8_t> short_key(31);
  const struct {
    base::Result<Keypair, Error> result;
    const char* text;
  } cases[] = {
      {Keypair::from_secret_key(short_key), "Key error: Invalid secret key: Invalid value was given to the function"},
      {Keypair::from_encoded("vornprivkey1qqqq"),
       "Key error: Failed to decode key: Invalid value was given to the function"},
      {Keypair::from_mnemonic("abandon abandon"), "Key error: Invalid mnemonic: InvalidWordLength(2)"},
  };
  // The expected text is streamed with the assertion, so a case that wrongly succeeded names
  // itself in the failure output.
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.text;
    EXPECT_EQ(c.result.error().kind(), ErrorKind::Key);
    EXPECT_EQ(c.result.error().message(), c.text);
  }
}

TEST(SdkKeypair, SignedTransactionHoldsOneSignatureOfThisKey) {
  auto key = Keypair::generate();
  ASSERT_TRUE(key.ok());
  types::TransactionData data = sample_transaction(*key);
  types::SignedTransaction signed_tx = key->sign_transaction(data);
  const auto& tx = signed_tx.data.transaction();
  EXPECT_EQ(tx.intent_message.intent, types::Intent::transaction_data());
  EXPECT_EQ(tx.intent_message.value, data);
  ASSERT_EQ(tx.tx_signatures.size(), 1u);
  // std::get throws if the signature holds another alternative, so that case fails the test
  // instead of reading the wrong bytes.
  const auto& signature = std::get<types::Signature>(tx.tx_signatures[0].value);
  auto public_key = signature.public_key_bytes();
  // The range comes from the signature's public key bytes, so this checks that the keypair's
  // public key begins with exactly those bytes.
  EXPECT_TRUE(std::equal(public_key.begin(), public_key.end(), key->key_pair().public_key().begin()));
  // Deterministic: the same data signs to the same bytes.
  EXPECT_EQ(types::to_bcs(key->sign_transaction(data)), types::to_bcs(signed_tx));
}

}  // namespace
}  // namespace vorn::sdk
