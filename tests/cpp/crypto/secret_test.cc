/*
 * Checks the secret containers. Moving a SecretArray wipes the source and moving SecretBytes hands
 * over its buffer and leaves the source empty. truncate zeroes the cut tail in place, and copy()
 * makes a separate equal buffer. Also checked: wipe clears strings and arrays, and random draws
 * differ.
 */
#include "crypto/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypto/random.h"

namespace vorn::crypto {
namespace {

bool all_zero(std::span<const uint8_t> b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

TEST(SecretArray, MoveLeavesNoCopyBehind) {
  auto a = random_secret<32>();
  // The all-zero check afterwards only means something if the source began nonzero; 32 random
  // bytes are all zero with probability 2^-256.
  ASSERT_FALSE(all_zero(a.span()));
  auto copy = a.copy();
  SecretArray<32> b(std::move(a));
  EXPECT_TRUE(all_zero(a.span()));  // NOLINT(bugprone-use-after-move): checking the wipe
  EXPECT_EQ(b, copy);
  SecretArray<32> c;
  c = std::move(b);
  EXPECT_TRUE(all_zero(b.span()));  // NOLINT(bugprone-use-after-move): checking the wipe
  EXPECT_EQ(c, copy);
}

TEST(SecretBytes, MoveTruncateAndText) {
  auto s = SecretBytes::from_text("legal winner thank year");
  EXPECT_EQ(s.text(), "legal winner thank year");
  const uint8_t* buffer = s.data();
  SecretBytes moved(std::move(s));
  EXPECT_EQ(moved.data(), buffer);  // the buffer moved, nothing was copied
  EXPECT_TRUE(s.empty());           // NOLINT(bugprone-use-after-move): a moved-from secret is empty
  moved.truncate(5);
  EXPECT_EQ(moved.text(), "legal");
  // The old pointer is still valid because the buffer moved into moved. The 18 bytes are the 23
  // characters of the phrase minus the 5 that were kept.
  EXPECT_TRUE(all_zero({buffer + 5, 18}));  // the cut-off tail was wiped at once
  auto other = moved.copy();
  EXPECT_EQ(other, moved);
  EXPECT_NE(other.data(), moved.data());
  EXPECT_EQ(SecretBytes(3).span().size(), 3u);
  EXPECT_TRUE(all_zero(SecretBytes(3).span()));
}

TEST(Wipe, ClearsStringsAndBuffers) {
  std::string phrase = "abandon abandon abandon abandon abandon abandon";
  wipe(phrase);
  EXPECT_TRUE(phrase.empty());
  // Reads the whole capacity, not just the size, because wipe must clear the bytes left in the
  // allocation.
  EXPECT_TRUE(all_zero({reinterpret_cast<const uint8_t*>(phrase.data()), phrase.capacity()}));
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  wipe(buf);
  EXPECT_TRUE(all_zero(buf));
}

TEST(Random, DrawsDiffer) {
  std::array<uint8_t, 32> a, b;
  random_bytes(a);
  random_bytes(b);
  EXPECT_NE(a, b);
  bool differ = false;
  const uint32_t first = random_u32();
  // Draws up to eight more values and fails only if all nine are equal.
  for (int i = 0; i < 8 && !differ; ++i) differ = random_u32() != first;
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace vorn::crypto
