// The expected ciphertext was computed once with /usr/bin/python3 and its cryptography
// package: Cipher(algorithms.AES(bytes(range(32))), modes.CTR(bytes(16))) over the 100 bytes
// (i * 7 + 3) & 0xff.
#include "crypto/aes_ctr.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "encoding/hex.h"

namespace vorn::crypto {
namespace {

constexpr const char* kCiphertext100 =
    "f19a11ae356fb2e492b1d33a8a7012ec8327f726c52f02410d4422f18f0ce3e1ed5644264a2a8ea9138a80052f12d4d58119373b"
    "47f71dab0b0c2a236251e8ea8d953764f51455f2c8c178e5d6d04c629a3d00ae36271bc13bc446a6cdeedb784ac58fb2";

std::array<uint8_t, 32> test_key() {
  std::array<uint8_t, 32> key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

std::vector<uint8_t> plaintext(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + 3) & 0xff);
  return v;
}

TEST(Aes256CtrZeroIv, MatchesPythonCryptographyForEveryPrefix) {
  const auto expected = *encoding::decode_hex(kCiphertext100);
  for (size_t n : {0, 1, 15, 16, 17, 33, 64, 99, 100}) {
    auto out = aes256_ctr_zero_iv(test_key(), plaintext(n));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, std::vector<uint8_t>(expected.begin(), expected.begin() + n)) << n;
  }
}

TEST(Aes256CtrZeroIv, InPlaceDecryptsBack) {
  auto buffer = plaintext(100);
  ASSERT_TRUE(aes256_ctr_zero_iv(test_key(), buffer, buffer).ok());
  EXPECT_EQ(encoding::encode_hex(buffer), kCiphertext100);
  ASSERT_TRUE(aes256_ctr_zero_iv(test_key(), buffer, buffer).ok());
  EXPECT_EQ(buffer, plaintext(100));
}

TEST(Aes256CtrZeroIv, RefusesMismatchedOrOverlappingBuffers) {
  auto buffer = plaintext(64);
  std::vector<uint8_t> small(63);
  EXPECT_FALSE(aes256_ctr_zero_iv(test_key(), buffer, small).ok());
  std::span<const uint8_t> in(buffer.data(), 32);
  std::span<uint8_t> out(buffer.data() + 1, 32);
  EXPECT_FALSE(aes256_ctr_zero_iv(test_key(), in, out).ok());
  std::span<uint8_t> apart(buffer.data() + 32, 32);
  EXPECT_TRUE(aes256_ctr_zero_iv(test_key(), in, apart).ok());
}

TEST(Aes256CtrZeroIv, OtherKeyOtherBytes) {
  auto key = test_key();
  key[31] ^= 1;
  auto out = aes256_ctr_zero_iv(key, plaintext(100));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->size(), 100u);
  EXPECT_NE(encoding::encode_hex(*out), kCiphertext100);
}

}  // namespace
}  // namespace vorn::crypto

namespace vorn::crypto {
namespace {

// Split across threads, every chunk starts on a block boundary with its own
// counter: the bytes equal the one-thread stream for any size and count,
// sizes that end mid-block and counts above the number of blocks included.
TEST(Aes256CtrZeroIv, ThreadCountNeverChangesTheBytes) {
  std::array<uint8_t, kAes256KeySize> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 11 + 1);
  for (size_t n :
       {size_t{1} << 20, (size_t{3} << 20) + 5, (size_t{5} << 20) + 16 * size_t{7} + 9, kAesCtrParallelThreshold + 3}) {
    std::vector<uint8_t> in(n);
    for (size_t i = 0; i < n; ++i) in[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
    std::vector<uint8_t> one(n);
    ASSERT_TRUE(aes256_ctr_zero_iv(key, in, one, 1).ok());
    for (unsigned threads : {2u, 3u, 7u, 64u, 0u}) {
      std::vector<uint8_t> many(n);
      ASSERT_TRUE(aes256_ctr_zero_iv(key, in, many, threads).ok());
      ASSERT_EQ(many, one) << n << " bytes on " << threads << " threads";
    }
    // In place, split.
    std::vector<uint8_t> in_place = in;
    ASSERT_TRUE(aes256_ctr_zero_iv(key, in_place, in_place, 5).ok());
    ASSERT_EQ(in_place, one) << n;
  }
}

}  // namespace
}  // namespace vorn::crypto
