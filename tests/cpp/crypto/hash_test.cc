// Blake2b-256 known answers and the BIP-39 seed vectors (PBKDF2-HMAC-SHA512 with 2048
// rounds, salt "mnemonic" + "TREZOR") come from tests/data/standard.json; SHA-256 from
// FIPS 180-2 ("abc") and HMAC-SHA512 from RFC 4231 test cases 1 and 2.
#include "crypto/hash.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "bcs/writer.h"
#include "encoding/hex.h"
#include "test_data.h"

namespace vorn::crypto {
namespace {

using testing::standard_vectors;
using testing::unhex;

// Views the characters as bytes without copying, so the span is valid only while the string lives.
std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Blake2b256, PublishedKnownAnswers) {
  const auto& cases = standard_vectors()["blake2b_256"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    auto input = unhex(c["input_hex"]);
    EXPECT_EQ(encoding::encode_hex(blake2b256(input)), c["digest"].get<std::string>());
  }
}

// BLAKE2b stores the output length in its parameter block, so a 32-byte digest differs from the
// first 32 bytes of a 64-byte digest. This checks it on empty input with no key.
TEST(Blake2b256, IsNotACutBlake2b512) {
  uint8_t long_digest[64];
  crypto_generichash(long_digest, sizeof long_digest, nullptr, 0, nullptr, 0);
  auto digest = blake2b256({});
  EXPECT_NE(std::vector<uint8_t>(digest.begin(), digest.end()), std::vector<uint8_t>(long_digest, long_digest + 32));
}

TEST(Blake2b256, StreamsAsACanonicalBytesSink) {
  // Bytes written piece by piece through the canonical writer give the one-shot digest.
  bcs::BufferSink buffer;
  Blake2b256 hasher;
  // The same Writer calls feed a plain buffer and the hasher. Their outputs must then agree.
  for (bcs::Sink* sink : {static_cast<bcs::Sink*>(&buffer), static_cast<bcs::Sink*>(&hasher)}) {
    bcs::Writer w(*sink);
    w.raw(bytes_of("TransactionData::"));
    w.u64(0x0102030405060708ull);
    w.bytes(std::vector<uint8_t>(300, 0xab));
  }
  EXPECT_EQ(hasher.finalize(), blake2b256(buffer.bytes()));
  // After finalize the hasher starts over.
  EXPECT_EQ(hasher.finalize(), blake2b256({}));

  Blake2b256 a;
  a.update(bytes_of("ab"));
  // Copying a hasher mid-stream forks its state; the two continue independently.
  Blake2b256 fork = a;
  a.update(bytes_of("c"));
  fork.update(bytes_of("d"));
  EXPECT_EQ(a.finalize(), blake2b256(bytes_of("abc")));
  EXPECT_EQ(fork.finalize(), blake2b256(bytes_of("abd")));
}

TEST(Sha256, Fips180KnownAnswers) {
  EXPECT_EQ(encoding::encode_hex(*sha256(bytes_of("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(encoding::encode_hex(*sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HmacSha512, Rfc4231KnownAnswers) {
  std::vector<uint8_t> key1(20, 0x0b);
  auto mac1 = hmac_sha512(key1, bytes_of("Hi There"));
  ASSERT_TRUE(mac1.ok());
  EXPECT_EQ(encoding::encode_hex(mac1->span()),
            "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
            "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854");
  auto mac2 = hmac_sha512(bytes_of("Jefe"), bytes_of("what do ya want for nothing?"));
  ASSERT_TRUE(mac2.ok());
  EXPECT_EQ(encoding::encode_hex(mac2->span()),
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
            "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
  // An empty key and an empty message are both accepted.
  EXPECT_TRUE(hmac_sha512({}, {}).ok());
}

TEST(Pbkdf2HmacSha512, Bip39SeedVectors) {
  const auto& cases = standard_vectors()["bip39_english_passphrase_TREZOR"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    std::string mnemonic = c["mnemonic"];
    // The salt is "mnemonic" followed by the passphrase. BIP-39 uses 2048 rounds and a 64-byte
    // seed.
    auto seed = pbkdf2_hmac_sha512(bytes_of(mnemonic), bytes_of("mnemonicTREZOR"), 2048, 64);
    ASSERT_TRUE(seed.ok());
    EXPECT_EQ(encoding::encode_hex(seed->span()), c["seed"].get<std::string>()) << mnemonic;
  }
}

TEST(Pbkdf2HmacSha512, RefusesZeroIterations) {
  EXPECT_FALSE(pbkdf2_hmac_sha512(bytes_of("p"), bytes_of("s"), 0, 64).ok());
  // Zero iterations is an error. A zero output length with one iteration instead gives an empty
  // result.
  EXPECT_EQ(pbkdf2_hmac_sha512(bytes_of("p"), bytes_of("s"), 1, 0)->size(), 0u);
}

}  // namespace
}  // namespace vorn::crypto
