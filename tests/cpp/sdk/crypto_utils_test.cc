/*
 * Tests the commitment hash and the weights keystream. Known-answer digests check commitment and
 * commitment_hex. Two local helpers wrap apply_weights_keystream as encrypt and decrypt, and round
 * trips go through them. Decrypting is the same keystream call as encrypting with the same key,
 * which the in-place test shows by applying it twice.
 */
#include "sdk/crypto_utils.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <span>
#include <vector>

namespace vorn::sdk::crypto_utils {
namespace {

// Copies the characters of text as bytes, with no terminator added.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Encryption and decryption of a weights buffer as the Python helpers do it:
// the keystream XOR with the given key, or with a fresh one.
struct EncryptedWeights {
  std::vector<std::uint8_t> ciphertext;
  WeightsKey key;
};

base::Result<EncryptedWeights> encrypt_weights(std::span<const std::uint8_t> data,
                                               std::optional<std::span<const std::uint8_t, kWeightsKeySize>> key) {
  // The output buffer is sized to the input before the keystream writes into it. With no key
  // given, new_weights_key draws one, and it is returned with the ciphertext so the data can be
  // decrypted later.
  EncryptedWeights out{std::vector<std::uint8_t>(data.size()), key ? WeightsKey(*key) : new_weights_key()};
  VORN_CHECK(apply_weights_keystream(out.key, data, out.ciphertext));
  return out;
}

base::Result<std::vector<std::uint8_t>> decrypt_weights(std::span<const std::uint8_t> data,
                                                        std::span<const std::uint8_t, kWeightsKeySize> key) {
  // Decrypting allocates a plaintext buffer of the ciphertext's length and runs the same keystream
  // over it.
  std::vector<std::uint8_t> plain(data.size());
  VORN_CHECK(apply_weights_keystream(WeightsKey(key), data, plain));
  return plain;
}

// Blake2b-256 known answers (tests/data/standard.json, "blake2b_256").
TEST(CryptoUtils, CommitmentIsBlake2b256) {
  EXPECT_EQ(commitment_hex({}), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
  EXPECT_EQ(commitment_hex(bytes_of("abc")), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  // The raw commitment's first and last bytes must match the first and last pairs of the hex form,
  // so the hex is the same bytes in the same order.
  Commitment raw = commitment(bytes_of("abc"));
  EXPECT_EQ(raw[0], 0xbd);
  EXPECT_EQ(raw[31], 0x19);
}

TEST(CryptoUtils, EncryptDecryptRoundTripForEveryLengthAroundABlock) {
  std::array<uint8_t, kWeightsKeySize> key{};
  std::iota(key.begin(), key.end(), uint8_t{1});
  // The lengths cover empty input, one byte, and 15 to 17 and 31 to 33 around 16-byte boundaries,
  // so a partial final block is exercised on either side. The data counts up from 7 and wraps at
  // 256 for the 1000-byte case.
  for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 1000}) {
    std::vector<uint8_t> data(length);
    std::iota(data.begin(), data.end(), uint8_t{7});
    auto encrypted = encrypt_weights(data, std::span<const uint8_t, kWeightsKeySize>(key));
    ASSERT_TRUE(encrypted.ok());
    EXPECT_EQ(encrypted->ciphertext.size(), length);
    // The given key is returned unchanged.
    EXPECT_TRUE(std::equal(key.begin(), key.end(), encrypted->key.span().begin()));
    // Only inputs of 16 bytes or more must differ from their ciphertext; for shorter ones a match
    // by chance is not ruled out.
    if (length >= 16) {
      EXPECT_NE(encrypted->ciphertext, data);
    }
    auto plain = decrypt_weights(encrypted->ciphertext, std::span<const uint8_t, kWeightsKeySize>(key));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, data);
  }
}

// Two calls without a key on the same data must give different keys and different ciphertexts, and
// the first ciphertext still decrypts with its returned key.
TEST(CryptoUtils, WithoutAKeyEachCallDrawsAFreshOne) {
  std::vector<uint8_t> data(64, 0x5a);
  auto a = encrypt_weights(data, std::nullopt);
  auto b = encrypt_weights(data, std::nullopt);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(std::equal(a->key.span().begin(), a->key.span().end(), b->key.span().begin()));
  EXPECT_NE(a->ciphertext, b->ciphertext);
  auto plain = decrypt_weights(a->ciphertext, a->key.span());
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, data);
}

TEST(CryptoUtils, KeystreamInPlace) {
  WeightsKey key = new_weights_key();
  std::vector<uint8_t> data(100, 3), buffer = data;
  // Input and output may be the same buffer: the first pass changes the bytes, and the second pass
  // with the same key restores them.
  ASSERT_TRUE(apply_weights_keystream(key, buffer, buffer).ok());
  EXPECT_NE(buffer, data);
  ASSERT_TRUE(apply_weights_keystream(key, buffer, buffer).ok());
  EXPECT_EQ(buffer, data);
}

}  // namespace
}  // namespace vorn::sdk::crypto_utils
