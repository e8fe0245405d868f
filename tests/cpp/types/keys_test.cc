/*
 * Checks key pairs, signatures and validator key types against fixed bytes. Ed25519 keys from the
 * RFC 8032 data file and from uniform 32-byte secrets are checked for public keys, signatures,
 * Bech32 text and flag-byte parsing. Signatures made through the intent-message path are verified
 * against a Blake2b digest computed separately. GenericSignature and MultiSig parsing is driven by
 * byte strings from multisig_bytes, each breaking one rule. The last tests pin the Intent reader's
 * errors and the readable and debug forms of validator keys and quorum signature info.
 */
#include "types/key_pair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "crypto/ed25519.h"
#include "encoding/bech32.h"
#include "encoding/hex.h"
#include "types/authority_keys.h"
#include "types/bcs_hash.h"
#include "types/signatures.h"

namespace vorn::types {
namespace {

// Dereferences the decode result without checking it, so callers pass only well-formed hex such as
// the strings in the vector file.
std::vector<uint8_t> unhex(const std::string& h) { return *encoding::decode_hex(h); }

// Copies any byte range into a vector so that EXPECT_EQ can compare two key encodings and print
// them on failure.
template <class S>
std::vector<uint8_t> vec(const S& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The secret is 32 copies of fill. The result is dereferenced unchecked because the tests rely on
// any 32-byte secret being accepted.
VornKeyPair key_of(uint8_t fill) {
  std::vector<uint8_t> sk(32, fill);
  return *VornKeyPair::from_private_key(sk);
}

// RFC 8032 section 7.1, tests 1-3 (tests/data/standard.json).
TEST(VornKeyPair, Rfc8032Vectors) {
  // The directory comes from the VORN_TEST_DATA_DIR macro, so the test depends on the build
  // pointing it at the data folder.
  std::ifstream in(std::string(VORN_TEST_DATA_DIR) + "/standard.json");
  auto j = nlohmann::json::parse(in)["ed25519_rfc8032"];
  // Without this guard a missing or truncated array would let the loop run zero times and pass.
  ASSERT_GE(j.size(), 3u);
  for (const auto& v : j) {
    auto kp = VornKeyPair::from_private_key(unhex(v["secret"]));
    ASSERT_TRUE(kp.ok());
    EXPECT_EQ(encoding::encode_hex(kp->public_key()), v["public"].get<std::string>());
    auto sig = kp->sign(unhex(v["message"]));
    // The signature's first byte is its scheme flag, 0 for these keys. signature_bytes and
    // public_key_bytes are the other parts, checked below.
    EXPECT_EQ(sig.bytes[0], 0);
    EXPECT_EQ(encoding::encode_hex(sig.signature_bytes()), v["signature"].get<std::string>());
    // The signature carries its signer's public key, which must equal the pair's own key, so a
    // verifier needs nothing else.
    EXPECT_TRUE(std::equal(sig.public_key_bytes().begin(), sig.public_key_bytes().end(), kp->public_key().begin()));
  }
}

TEST(VornKeyPair, Bech32RoundTrip) {
  auto kp = key_of(7);
  // The text is 71 characters: the 11-character prefix, the separator 1, 53 data characters for 33
  // bytes (264 bits at 5 bits each, rounded up) and 6 checksum characters.
  auto text = *kp.encode();
  EXPECT_EQ(text.rfind("vornprivkey1", 0), 0u);
  EXPECT_EQ(text.size(), 71u);
  EXPECT_EQ(vec(VornKeyPair::decode(text)->to_bytes_no_flag()), vec(kp.to_bytes_no_flag()));
  // Bech32 allows all-uppercase text, so decode must give the same key for it.
  std::string upper = text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(vec(VornKeyPair::decode(upper)->to_bytes_no_flag()), vec(kp.to_bytes_no_flag()));

  std::string bad_checksum = text;
  // Picks 'p' when the last character is already 'q', so the checksum character always changes.
  bad_checksum.back() = bad_checksum.back() == 'q' ? 'p' : 'q';
  // Flag 0 plus 32 bytes is a valid payload, but under the vornpubkey prefix. It is refused only
  // because of the prefix.
  std::vector<uint8_t> flagged(33, 7);
  flagged[0] = 0;
  std::string other_hrp = *encoding::encode_bech32("vornpubkey", flagged);
  // The same key with the Bech32m checksum (made with the BIP-350 reference algorithm); the
  // Bech32 text of that algorithm is what encode writes.
  std::string bech32m = "vornprivkey1qqrswpc8qurswpc8qurswpc8qurswpc8qurswpc8qurswpc8qurswtltqcs";
  // Pins encode's exact output for key_of(7). The Bech32m string above differs from it only in the
  // last six characters, the checksum.
  EXPECT_EQ(text, "vornprivkey1qqrswpc8qurswpc8qurswpc8qurswpc8qurswpc8qurswpc8qursw7rmvaj");
  std::string mixed = text;
  // Index 12 is the first data character after "vornprivkey1". Uppercasing one letter makes the
  // text mixed-case, which Bech32 forbids.
  mixed[12] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[12])));
  // Every malformed form, including a prefix with no data and the empty string, must fail with the
  // same generic message.
  for (const auto& t : {bad_checksum, other_hrp, bech32m, mixed, std::string("vornprivkey1"), std::string()}) {
    auto r = VornKeyPair::decode(t);
    ASSERT_FALSE(r.ok()) << t;
    EXPECT_EQ(r.error().message(), "Invalid value was given to the function") << t;
  }
}

TEST(VornKeyPair, FromBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {{}, "Invalid length"},
      {std::vector<uint8_t>(32, 0), "Invalid value was given to the function"},  // 0x00 then 31 bytes
      {{0x01, 1, 2}, "Invalid flag byte"},
      {{0x02}, "Invalid flag byte"},
      {{0x05, 1}, "Invalid bytes"},
  };
  // The cases show which check reports each error. Empty input fails on length. Flag 0 with only
  // 31 key bytes fails as an invalid value. Flags 1 and 2 fail on the flag whatever follows. Flag
  // 0x05 gets its own "Invalid bytes" message.
  for (const auto& c : cases) EXPECT_EQ(VornKeyPair::from_bytes(c.bytes).error().message(), c.error);
  // 33 bytes: flag 0, then a 32-byte secret of 3s, which must decode to the same key as key_of(3).
  std::vector<uint8_t> good(33, 3);
  good[0] = 0;
  EXPECT_EQ(vec(VornKeyPair::from_bytes(good)->to_bytes_no_flag()), vec(key_of(3).to_bytes_no_flag()));
}

TEST(Signature, NewSecureSignsBlake2bOfIntentMessage) {
  auto kp = key_of(1);
  std::vector<uint8_t> value{1, 2, 3};
  IntentMessageRef<std::vector<uint8_t>> msg{Intent::transaction_data(), value};
  auto a = Signature::new_secure(msg, kp);
  auto b = Signature::new_secure(msg, kp);
  // Ed25519 signing is deterministic, so two signatures over the same intent message are equal.
  EXPECT_EQ(a, b);
  // The digest signed is Blake2b-256 over 00 00 01 03 01 02 03.
  std::vector<uint8_t> bytes{0, 0, 1, 3, 1, 2, 3};
  struct Raw {
    const std::vector<uint8_t>* b;
  };
  // blake2b256_of takes a writer callback and an opaque pointer. The lambda casts the pointer back
  // to the vector and writes it to the sink. In the bytes, the first three are the intent's three
  // fields and 03 is the length prefix of the three-element value.
  auto digest =
      blake2b256_of([](bcs::Sink& s, const void* p) { s.write(*static_cast<const std::vector<uint8_t>*>(p)); }, &bytes);
  // The check passes only if new_secure signed the Blake2b digest of the intent message rather
  // than the raw value.
  EXPECT_TRUE(crypto::ed25519_verify(kp.public_key(), digest, a.signature_bytes()));
}

// Builds flag 0x02 followed by the BCS form of a MultiSig. It holds sigs empty compressed
// signatures, keys public keys each with the given weight, the threshold and the bitmap. Each
// parameter lets a case break exactly one rule.
std::vector<uint8_t> multisig_bytes(size_t keys, uint8_t weight, uint16_t threshold, size_t sigs, uint16_t bitmap,
                                    bool repeat_key = false) {
  MultiSig ms;
  for (size_t i = 0; i < sigs; ++i) ms.sigs.push_back(CompressedSignature{});
  ms.bitmap = bitmap;
  for (size_t i = 0; i < keys; ++i) {
    PublicKey pk;
    // Fills of 1, 2, 3 and so on give distinct keys. repeat_key makes every key identical to
    // exercise duplicate rejection.
    pk.bytes.fill(static_cast<uint8_t>(repeat_key ? 1 : i + 1));
    ms.multisig_pk.pk_map.emplace_back(pk, weight);
  }
  ms.multisig_pk.threshold = threshold;
  // 0x02 is the leading flag under which GenericSignature::from_bytes reads the rest as a
  // multi-signature, as the cases below show.
  std::vector<uint8_t> out{0x02};
  auto b = to_bcs(ms);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(GenericSignature, FromBytes) {
  std::string invalid = "Invalid value was given to the function";
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;  // empty when accepted
  } cases[] = {
      {{}, "Expected input of length at least 0"},
      {std::vector<uint8_t>(96, 0), "Invalid signature was given to the function"},
      {std::vector<uint8_t>(97, 0), ""},
      {std::vector<uint8_t>(97, 1), invalid},
      {multisig_bytes(2, 1, 2, 2, 3), ""},
      {multisig_bytes(11, 1, 2, 2, 3), invalid},
      {multisig_bytes(2, 0, 1, 1, 3), invalid},
      {multisig_bytes(2, 1, 3, 1, 3), invalid},
      {multisig_bytes(2, 1, 1, 1, 3, true), invalid},
      {multisig_bytes(1, 1, 1, 2, 1), invalid},
      {multisig_bytes(2, 1, 1, 1, 1024), invalid},
      {multisig_bytes(2, 1, 0, 1, 1), invalid},
      {multisig_bytes(0, 1, 1, 0, 0), invalid},
  };
  // The valid multi-signature has two weight-1 keys, threshold 2, two signatures and bitmap 3
  // (bits 0 and 1). The refused ones each change one thing. They use eleven keys, a zero weight, a
  // threshold of 3 above the total weight of 2, or repeated keys. Others have more signatures than
  // keys, or bitmap 1024, which sets bit 10 with only two keys. The rest use threshold 0 or no
  // keys at all. 97 zero bytes are accepted: flag 0, 64 signature bytes and a 32-byte key.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto r = GenericSignature::from_bytes(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << i << " " << r.error().message();
      // An accepted signature keeps its exact input bytes, and its BCS form reads back to an equal
      // value.
      auto ref = r->as_ref();
      EXPECT_EQ(std::vector<uint8_t>(ref.begin(), ref.end()), c.bytes) << i;
      auto bcs = to_bcs(*r);
      EXPECT_EQ(*from_bcs<GenericSignature>(bcs), *r);
    } else {
      ASSERT_FALSE(r.ok()) << i;
      EXPECT_EQ(r.error().message(), c.error) << i;
    }
  }
  // Trailing bytes after a multi-signature are an invalid signature inside, reported as invalid input.
  auto extra = multisig_bytes(2, 1, 2, 2, 3);
  extra.push_back(0);
  EXPECT_EQ(GenericSignature::from_bytes(extra).error().message(), invalid);
}

// The one-kind enumerations of multi-signature keys and signatures: kind 0 only, read as a
// canonical ULEB128 tag.
TEST(MultiSig, KeyAndSignatureKinds) {
  std::vector<uint8_t> key(33, 4);
  key[0] = 0;
  // Tag 0, then 32 key bytes of 4s. The enumeration has one kind, so any other tag is refused.
  EXPECT_EQ(from_bcs<PublicKey>(key)->bytes[0], 4);
  key[0] = 1;
  EXPECT_EQ(from_bcs<PublicKey>(key).error().message(),
            "invalid value: integer `1`, expected variant index 0 <= i < 1");
  // 65 bytes: one tag byte, then 64 signature bytes.
  std::vector<uint8_t> sig(65, 4);
  sig[0] = 2;
  EXPECT_EQ(from_bcs<CompressedSignature>(sig).error().message(),
            "invalid value: integer `2`, expected variant index 0 <= i < 1");
  sig.insert(sig.begin(), 0x80);  // 0x80 0x02: kind 256
  // 0x80 contributes 0 to the low seven bits and sets the continuation bit. 0x02 then adds 2 ×
  // 128, giving 256.
  EXPECT_EQ(from_bcs<CompressedSignature>(sig).error().message(),
            "invalid value: integer `256`, expected variant index 0 <= i < 1");
  sig[1] = 0x00;  // 0x80 0x00: zero written in two bytes
  EXPECT_EQ(from_bcs<CompressedSignature>(sig).error().message(), "ULEB128 encoding was not minimal in size");
}

TEST(MultiSig, FlaggedBytesCachedAcrossCopies) {
  // Three keys of weight 2, threshold 4, two signatures, bitmap 5 (bits 0 and 2).
  auto bytes = multisig_bytes(3, 2, 4, 2, 5);
  auto ms = *MultiSig::from_bytes(bytes);
  const auto& first = ms.flagged_bytes();
  // flagged_bytes returns the whole input, including the 0x02 flag.
  EXPECT_EQ(first, bytes);
  MultiSig copy = ms;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the subject
  // The same address shows that the copy reuses the cached buffer instead of rebuilding it.
  EXPECT_EQ(&copy.flagged_bytes(), &first);
}

TEST(Intent, ReaderChecks) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {{0, 1, 1}, "invalid value: 1, expected 0"},
      {{0, 0, 2}, "invalid value: 2, expected 0 or 1"},
      {{9, 0, 1}, "invalid value: 9, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8"},
      {{0, 0}, "unexpected end of input"},
  };
  // The first byte must be 0 to 8, the second 0, and the third 0 or 1. Input that stops after two
  // bytes fails as truncated.
  for (const auto& c : cases) EXPECT_EQ(from_bcs<Intent>(c.bytes).error().message(), c.error);
  EXPECT_EQ(*from_bcs<Intent>(std::vector<uint8_t>{8, 0, 0}), (Intent{8, 0, 0}));
}

TEST(ValidatorKeys, ReadableAndDebugForms) {
  AuthorityPublicKeyBytes k;
  k.bytes.fill(0xff);
  // The debug form is "k#" followed by the hex of the 96 key bytes, which is 192 characters.
  EXPECT_EQ(debug_string(k), "k#" + std::string(192, 'f'));
  // The readable form is base64, and 96 bytes encode to exactly 128 characters with no padding.
  EXPECT_EQ(readable(k).as<std::string>().size(), 128u);
  NetworkPublicKey n;
  // 32 bytes encode to 44 base64 characters, the last being one '=' pad.
  EXPECT_EQ(debug_string(n), "NetworkPublicKey(" + std::string(43, 'A') + "=)");

  // Epoch 5, an empty signature, and signers 0, 2 and 7. signers_map_bytes turns the signer set
  // into bitmap bytes, and with_bitmap must rebuild an equal value from them.
  AuthorityQuorumSignInfo q{5, {}, {0, 2, 7}};
  auto bitmap = *q.signers_map_bytes();
  auto back = *AuthorityQuorumSignInfo::with_bitmap(5, {}, bitmap);
  EXPECT_EQ(back, q);
  auto m = readable(q).as<Map>();
  ASSERT_EQ(m.entries.size(), 3u);
  EXPECT_EQ(std::get<std::string>(m.entries[0].first), "epoch");
  EXPECT_EQ(std::get<std::string>(m.entries[1].first), "signature");
  EXPECT_EQ(std::get<std::string>(m.entries[2].first), "signers_map");
  // The signer set appears as raw bitmap bytes, not as a list of indices.
  EXPECT_TRUE(m.entries[2].second.is<Bytes>());
}

}  // namespace
}  // namespace vorn::types
