/*
 * Checks the binary layout and reading of signed transaction envelopes. An envelope is a
 * one-element list holding the intent bytes, the transaction and a length-prefixed list of
 * signature entries. Helpers build a fixed transaction and sign its intent message. Layout tests
 * compare the output against bytes assembled by hand with cat, then read them back with from_bcs
 * and require the same value and the same bytes again. The error test patches single bytes of a
 * valid envelope to reach each reader failure, and the last test pipes an envelope to an outside
 * Python checker.
 */
#include "types/envelope.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "keys/key_derive.h"
#include "keys/mnemonic.h"
#include "sample_kinds.h"

namespace vorn::types {
namespace {

using namespace testing;

// The private key is 32 copies of fill. The result is dereferenced without a check, so each fill
// used here must give a valid key.
VornKeyPair key_of(uint8_t fill) { return *VornKeyPair::from_private_key(rep(fill, 32)); }

// Only the sender varies between calls; the single transfer kind, the amount 1000 and the
// one-element reference list are fixed.
TransactionData sample_tx(const VornAddress& sender) {
  return TransactionData::v1({kind::TransferCoin{sample_ref(0x61), 1000, filled<VornAddress>(0x62)}}, sender,
                             {sample_ref(0x70, 3)});
}

// Signs the intent message (the transaction-data intent plus tx), which is the value the reader
// exposes again under intent_message.
Signature sign(const TransactionData& tx, const VornKeyPair& key) {
  return Signature::new_secure(IntentMessageRef<TransactionData>{Intent::transaction_data(), tx}, key);
}

// Copies the whole stored entry rather than only signature_bytes(), because the envelope writes
// every byte of it after its length prefix.
std::vector<uint8_t> sig_bytes(const Signature& s) { return std::vector<uint8_t>(s.bytes.begin(), s.bytes.end()); }

TEST(SignedTransaction, BytesOfOneSignature) {
  auto key = key_of(1);
  auto tx = sample_tx(key.address());
  auto sig = sign(tx, key);
  auto env = SignedTransaction::from_data(tx, {sig});
  auto bytes = to_bcs(env);
  // Layout: 0x01 for the single envelope element, the three intent bytes 00 00 01, the transaction
  // bytes, then a count of 0x01 signatures, each prefixed by its length 0x61 = 97.
  EXPECT_EQ(hex(bytes), hex(cat({{0x01, 0x00, 0x00, 0x01}, to_bcs(tx), {0x01, 0x61}, sig_bytes(sig)})));
  // The fifth byte is the first byte of the transaction encoding, 0x00, the only variant index the
  // reader accepts (see ReaderErrors).
  EXPECT_EQ(hex({bytes.begin(), bytes.begin() + 5}), "0100000100");
  auto back = from_bcs<SignedTransaction>(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, env);
  EXPECT_EQ(to_bcs(*back), bytes);
  EXPECT_EQ(back->data.transaction().intent_message.intent, Intent::transaction_data());
  EXPECT_EQ(back->data.transaction().intent_message.value, tx);
}

TEST(SignedTransaction, SignatureCounts) {
  auto a = key_of(1), b = key_of(2);
  auto tx = sample_tx(a.address());
  // With no signatures, the list after the transaction is the single count byte 0x00.
  auto none = to_bcs(SignedTransaction::from_data(tx, {}));
  EXPECT_EQ(hex(none), hex(cat({{0x01, 0x00, 0x00, 0x01}, to_bcs(tx), {0x00}})));
  auto sa = sign(tx, a), sb = sign(tx, b);
  // Signatures are written in the order given, sb before sa, not reordered.
  auto two = to_bcs(SignedTransaction::from_data(tx, {sb, sa}));
  EXPECT_EQ(hex(two),
            hex(cat({{0x01, 0x00, 0x00, 0x01}, to_bcs(tx), {0x02, 0x61}, sig_bytes(sb), {0x61}, sig_bytes(sa)})));
  for (const auto& bytes : {none, two}) {
    auto back = from_bcs<SignedTransaction>(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(to_bcs(*back), bytes);
  }
}

TEST(SignedTransaction, MultiSignatureEntry) {
  auto key = key_of(4);
  auto tx = sample_tx(key.address());
  auto sig = sign(tx, key);
  // A multisig entry built by hand: one compressed signature copied from the plain signature's 64
  // signature bytes, bitmap 1, one key of weight 1 and threshold 1.
  MultiSig ms;
  CompressedSignature cs;
  std::copy(sig.signature_bytes().begin(), sig.signature_bytes().end(), cs.bytes.begin());
  ms.sigs = {cs};
  ms.bitmap = 1;
  ms.multisig_pk.pk_map = {{PublicKey{key.public_key()}, 1}};
  ms.multisig_pk.threshold = 1;
  auto env = SignedTransaction::from_data(tx, {});
  // Appended to the envelope's own signature list, since from_data was given none.
  env.data.transactions.element.tx_signatures.push_back(GenericSignature{ms});
  auto bytes = to_bcs(env);
  // 0x02, one signature (00 + 64 bytes), bitmap, one key (00 + 32 bytes + weight), threshold.
  const size_t flagged = 1 + 1 + 65 + 2 + 1 + 34 + 2;
  // flagged sums to 106. The two bytes before the entry are the signature count 0x01 and the
  // length 106 = 0x6a, which fits in one length byte because it is under 128.
  EXPECT_EQ(hex({bytes.end() - static_cast<long>(flagged) - 2, bytes.end() - static_cast<long>(flagged)}),
            "01" + hex({static_cast<uint8_t>(flagged)}));
  // The entry itself starts with the flag byte 0x02, the first byte counted in flagged.
  EXPECT_EQ(bytes[bytes.size() - flagged], 0x02);
  auto back = from_bcs<SignedTransaction>(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, env);
  EXPECT_EQ(to_bcs(*back), bytes);
}

TEST(SignedTransaction, ReaderErrors) {
  auto key = key_of(3);
  auto tx = sample_tx(key.address());
  auto sig = sign(tx, key);
  const auto one = to_bcs(SignedTransaction::from_data(tx, {sig}));
  // body drops the leading element count, so cases can put a different count in front.
  const std::vector<uint8_t> body(one.begin() + 1, one.end());
  // Cuts the final 99 bytes (count 0x01, length 0x61 and the 97-byte signature) and puts one new
  // count byte and the given entry in their place.
  auto with_signature = [&](std::vector<uint8_t> entry) { return cat({{one.begin(), one.end() - 99}, {0x01}, entry}); };
  auto flag_one = sig_bytes(sig);
  // Only the first stored byte differs from a valid entry, and the reader refuses it as an invalid
  // value.
  flag_one[0] = 0x01;
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {cat({{0x00}, body}), "Expected a vec of size 1"},
      {{0x00}, "Expected a vec of size 1"},
      {cat({{0x02}, body, body}), "Expected a vec of size 1"},
      {with_signature(cat({{0x61}, flag_one})), "Invalid value was given to the function"},
      {with_signature(cat({{0x60}, {sig.bytes.begin(), sig.bytes.end() - 1}})),
       "Invalid signature was given to the function"},
      {with_signature({0x00}), "Expected input of length at least 0"},
      {cat({{0x01, 0x00, 0x01, 0x01}, {one.begin() + 4, one.end()}}), "invalid value: 1, expected 0"},
      {cat({{0x01, 0x00, 0x00, 0x02}, {one.begin() + 4, one.end()}}), "invalid value: 2, expected 0 or 1"},
      {cat({{0x01, 0x09}, {one.begin() + 2, one.end()}}),
       "invalid value: 9, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8"},
      {cat({{0x01, 0x00, 0x00, 0x01, 0x01}, {one.begin() + 5, one.end()}}),
       "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {{one.begin(), one.end() - 1}, "unexpected end of input"},
      {cat({one, {0x00}}), "remaining input"},
  };
  // Each case must fail with exactly this message, and the input's hex labels a failure. The byte
  // patches reach, in order, the three intent positions (accepting 0 to 8, only 0, and 0 or 1) and
  // the transaction's variant index, which allows only 0.
  for (const auto& c : cases) {
    auto r = from_bcs<SignedTransaction>(c.bytes);
    ASSERT_FALSE(r.ok()) << hex(c.bytes);
    EXPECT_EQ(r.error().message(), c.error) << hex(c.bytes);
  }
}

TEST(Envelope, ReadableFormHasDataAndAuthSignature) {
  // The readable form is a map with data first and auth_signature second; the authority part
  // renders as a map whose first key is epoch.
  Envelope<ObjectRef, AuthorityQuorumSignInfo> env{sample_ref(1), AuthorityQuorumSignInfo{7, {}, {0, 2}}};
  Value v = readable(env);
  const auto& m = v.as<Map>();
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(std::get<std::string>(m.entries[0].first), "data");
  EXPECT_EQ(to_string(m.entries[0].second), to_string(readable(sample_ref(1))));
  EXPECT_EQ(std::get<std::string>(m.entries[1].first), "auth_signature");
  EXPECT_EQ(std::get<std::string>(m.entries[1].second.as<Map>().entries[0].first), "epoch");
}

// A key derived from a mnemonic signs a transaction; the envelope reads back, and
// python3-nacl verifies the signature over hashlib's Blake2b-256 of the intent message,
// with the key derived again in Python from the same mnemonic.
TEST(SignedTransaction, MnemonicKeySignatureVerifiesIndependently) {
  const std::string phrase =
      "film crazy soon outside stand loop subway crumble thrive popular green nuclear struggle pistol arm wife "
      "phrase warfare march wheat nephew ask sunny firm";
  auto mnemonic = keys::Mnemonic::parse(phrase);
  ASSERT_TRUE(mnemonic.ok());
  auto seed = mnemonic->to_seed("");
  // Derivation gets no explicit path (std::nullopt) and the Ed25519 scheme, from the seed of the
  // parsed phrase.
  auto derived = keys::derive_key_pair_from_path(seed.span(), std::nullopt, SignatureScheme::Ed25519);
  ASSERT_TRUE(derived.ok());
  const auto& [address, key] = *derived;

  auto tx = sample_tx(address);
  auto sig = sign(tx, key);
  auto bytes = to_bcs(SignedTransaction::from_data(tx, {sig}));
  auto back = from_bcs<SignedTransaction>(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  ASSERT_EQ(back->data.transaction().tx_signatures.size(), 1u);
  // 97 matches the 0x61 length prefix seen in the layout tests.
  EXPECT_EQ(back->data.transaction().tx_signatures[0].as_ref().size(), 97u);
  // The transaction digest computed here travels to the checker as its own hex field beside the
  // envelope.
  const auto digest = tx.digest();

  // Writes one JSON object to the script's standard input and returns pclose's status: 0 only when
  // the script accepted. A popen failure returns -1, which also fails the first check.
  auto run = [&](const std::vector<uint8_t>& envelope) {
    std::string script = std::string(VORN_SOURCE_DIR) + "/tests/cpp/types/verify_signed_transaction.py";
    std::string cmd = "/usr/bin/python3 " + script;
    FILE* p = popen(cmd.c_str(), "w");
    if (!p) return -1;
    // The phrase words and hex strings hold no quotes or backslashes, so they go into the JSON
    // without escaping.
    std::string input = "{\"phrase\": \"" + phrase + "\", \"envelope\": \"" + hex(envelope) + "\", \"digest\": \"" +
                        hex({digest.bytes.begin(), digest.bytes.end()}) + "\"}";
    fputs(input.c_str(), p);
    return pclose(p);
  };
  EXPECT_EQ(run(bytes), 0) << "independent verification failed";
  // The checks are real: a changed signature byte, or a changed amount, is refused.
  auto bad_signature = bytes;
  // 40 bytes from the end lies inside the last 97-byte signature entry, so the envelope still
  // parses but the signature no longer matches.
  bad_signature[bytes.size() - 40] ^= 1;
  EXPECT_NE(run(bad_signature), 0);
  auto bad_amount = bytes;
  // Offset 4 + 2 + 73 + 1 = 80 lies inside the transaction bytes, which start at offset 4 and are
  // covered by the signature, so verification must refuse.
  bad_amount[4 + 2 + 73 + 1] ^= 1;
  EXPECT_NE(run(bad_amount), 0);
}

}  // namespace
}  // namespace vorn::types
