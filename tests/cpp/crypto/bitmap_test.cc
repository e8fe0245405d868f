// Expected bytes follow the published portable format of compressed bitmaps
// (RoaringFormatSpec): cookie 12346 with a 32-bit container count, then 16-bit keys and
// cardinalities minus one, 32-bit offsets, and the containers; cookie 12347 for bitmaps with
// run containers.
#include "crypto/bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/hex.h"

namespace vorn::crypto {
namespace {

// Dereferences the decode result unchecked, so callers must pass valid hex.
std::vector<uint8_t> unhex(const std::string& h) { return *encoding::decode_hex(h); }

// Adds the values in the order given, so tests can check how out-of-order and repeated inputs are
// handled.
CompressedBitmap of(std::initializer_list<uint32_t> values) {
  CompressedBitmap b;
  for (uint32_t v : values) b.add(v);
  return b;
}

// The bytes grouped by field.
// clang-format off
const std::string kSmall = "3a300000" "01000000" "0000" "0200" "10000000" "0000" "0200" "0500";  // {0, 2, 5}
// Cookie 12346 and a count of 2. Key 0 and key 1 each have cardinality minus one of 0. The offsets
// are 24 (8 header bytes plus 2 × 4 key/cardinality bytes plus 2 × 4 offset bytes) and 26. 70000
// is 65536 + 0x1170, so it sits in key 1 as the value 0x1170.
const std::string kTwoContainers =
    "3a300000" "02000000" "0000" "0000" "0100" "0000" "18000000" "1a000000" "0100" "7011";  // {1, 70000}
// In the run cookie, the upper 16 bits hold count minus one, so 0 means one container. The byte 01
// marks container 0 as a run container. Next come key 0 and cardinality minus one 9, then one run
// starting at 5 with length minus one 9, covering 5..14. There are no offsets because the run
// format omits them below four containers.
const std::string kRuns = "3b300000" "01" "0000" "0900" "0100" "0500" "0900";  // runs: 5..14
// clang-format on

TEST(CompressedBitmap, SerialisesInThePortableFormat) {
  // Values added as 5, 0, 2 are written sorted, as 0, 2, 5.
  EXPECT_EQ(encoding::encode_hex(of({5, 0, 2}).serialize()), kSmall);
  EXPECT_EQ(encoding::encode_hex(of({70000, 1}).serialize()), kTwoContainers);
  // An empty bitmap is the cookie followed by a zero count: 8 bytes.
  EXPECT_EQ(encoding::encode_hex(CompressedBitmap().serialize()), "3a30000000000000");
  // Repeated indices count once, as when built from the wire list [3, 1, 3].
  auto b = of({3, 1, 3});
  EXPECT_EQ(b.values(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(b.cardinality(), 2u);
}

TEST(CompressedBitmap, ReadsWhatItWritesAndRunContainers) {
  auto small = CompressedBitmap::deserialize(unhex(kSmall));
  ASSERT_TRUE(small.ok()) << small.error().message();
  EXPECT_EQ(small->values(), (std::vector<uint32_t>{0, 2, 5}));
  EXPECT_TRUE(small->contains(2));
  EXPECT_FALSE(small->contains(3));

  auto two = CompressedBitmap::deserialize(unhex(kTwoContainers));
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(*two, of({1, 70000}));

  auto runs = CompressedBitmap::deserialize(unhex(kRuns));
  ASSERT_TRUE(runs.ok()) << runs.error().message();
  EXPECT_EQ(runs->cardinality(), 10u);
  EXPECT_TRUE(runs->contains(5));
  EXPECT_TRUE(runs->contains(14));
  EXPECT_FALSE(runs->contains(15));
  // A run container that is read back is written back as a run, byte for byte.
  EXPECT_EQ(encoding::encode_hex(runs->serialize()), kRuns);

  CompressedBitmap dense;
  // The 4097 values in key 0 exceed 4096, so that container is 8192 bitset bytes. 1 << 31 falls in
  // key 32768 as one 2-byte array value. Adding 8 header bytes and 8 bytes per container for key,
  // cardinality and offset gives the expected size.
  for (uint32_t v = 0; v <= 4096; ++v) dense.add(v * 2);  // 4097 values: a bitset container
  dense.add(1u << 31);
  auto bytes = dense.serialize();
  EXPECT_EQ(bytes.size(), 8u + 2 * 8 + 8192 + 2);
  auto back = CompressedBitmap::deserialize(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, dense);

  auto empty = CompressedBitmap::deserialize(unhex("3a30000000000000"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(CompressedBitmap, RefusesMalformedInput) {
  struct Case {
    std::string hex;
    const char* message;
  } cases[] = {
      {"", "invalid bitmap: truncated header"},
      {kSmall + "00", "invalid bitmap: trailing bytes"},
      // The bytes grouped by field.
      // clang-format off
      {"3c300000" "00000000", "invalid bitmap: unknown cookie"},
      {"3a300000" "01000100", "invalid bitmap: too many containers"},
      {"3a300000" "00000100", "invalid bitmap: truncated header"},
      {"3a300000" "01000000" "0000" "0200" "10000000" "0000" "0500" "0200", "invalid bitmap: array values out of order"},
      {"3a300000" "01000000" "0000" "0200" "10000000" "0000" "0200" "0200", "invalid bitmap: array values out of order"},
      {"3a300000" "02000000" "0100" "0000" "0000" "0000" "18000000" "1a000000" "0100" "7011",
       "invalid bitmap: container keys out of order"},
      {"3a300000" "02000000" "0000" "0000" "0000" "0000" "18000000" "1a000000" "0100" "7011",
       "invalid bitmap: container keys out of order"},
      {"3b300000" "01" "0000" "0900" "0100" "f0ff" "2000", "invalid bitmap: run out of range"},
      {"3b300000" "01" "0000" "0800" "0200" "0000" "0500" "0300" "0200", "invalid bitmap: runs out of order"},
      {"3b300000" "01" "0000" "0800" "0100" "0500" "0900", "invalid bitmap: cardinality mismatch"},
      {"3b300000" "01" "0000" "0000" "0000", "invalid bitmap: cardinality mismatch"},
      {"3b300000" "01" "0000" "0900" "0100" "0500", "invalid bitmap: truncated container"},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto r = CompressedBitmap::deserialize(unhex(c.hex));
    ASSERT_FALSE(r.ok()) << c.hex;
    EXPECT_EQ(r.error().message(), std::string(c.message)) << c.hex;
  }
  // Every truncation of a valid input fails.
  auto bytes = unhex(kTwoContainers);
  // Every proper prefix, from 0 bytes up to one byte short, must be refused.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(CompressedBitmap::deserialize(std::span<const uint8_t>(bytes.data(), n)).ok()) << n;
  }
  // A bitset whose stated cardinality differs from its bits.
  CompressedBitmap dense;
  for (uint32_t v = 0; v <= 4096; ++v) dense.add(v);
  auto dense_bytes = dense.serialize();
  // Byte 10 follows the 4-byte cookie, the 4-byte count and the 2-byte key. The stored value is
  // 4096 (0x1000), so flipping its low bit claims 4098 values against 4097 set bits.
  dense_bytes[10] ^= 1;  // cardinality minus one, low byte
  EXPECT_EQ(CompressedBitmap::deserialize(dense_bytes).error().message(),
            std::string("invalid bitmap: cardinality mismatch"));
}

TEST(CompressedBitmap, SurvivesRandomCorruption) {
  CompressedBitmap dense;
  // 6000 multiples of 3, up to 17997, all fall in key 0, which gives more than 4096 values in one
  // container, as with dense above.
  for (uint32_t v = 0; v < 6000; v += 1) dense.add(v * 3);
  const std::vector<std::vector<uint8_t>> seeds = {unhex(kSmall), unhex(kTwoContainers), unhex(kRuns),
                                                   dense.serialize()};
  // The fixed seed makes the same corruptions happen on every run.
  std::mt19937 rng(12345);
  int accepted = 0;
  for (const auto& seed : seeds) {
    for (int i = 0; i < 500; ++i) {
      auto bytes = seed;
      // Flips one to three random bits per trial.
      const int flips = 1 + static_cast<int>(rng() % 3);
      for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      auto r = CompressedBitmap::deserialize(bytes);
      if (!r.ok()) continue;
      ++accepted;
      // Whatever is accepted is a sound bitmap: sorted, counted right, and it reads back.
      auto values = r->values();
      EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
      EXPECT_EQ(values.size(), r->cardinality());
      EXPECT_EQ(*CompressedBitmap::deserialize(r->serialize()), *r);
    }
  }
  // At least one corrupted input must be accepted, so the checks on accepted bitmaps actually run.
  EXPECT_GT(accepted, 0);
}

TEST(CompressedBitmap, CopyMoveAndIteration) {
  auto a = of({1, 2, 3});
  CompressedBitmap copy = a;
  // Adding to the copy must leave the original at three values.
  copy.add(4);
  EXPECT_EQ(a.cardinality(), 3u);
  CompressedBitmap moved = std::move(a);
  EXPECT_EQ(moved.values(), (std::vector<uint32_t>{1, 2, 3}));
  // A moved-from bitmap is empty, serializes like a new one, and still takes additions.
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved-from bitmap is empty
  EXPECT_EQ(a.serialize(), CompressedBitmap().serialize());
  a.add(9);
  EXPECT_TRUE(a.contains(9));
  std::vector<uint32_t> seen;
  // for_each stops once the callback returns false. It returns true for 1 and false at 2, so 3 and
  // 4 are never visited.
  copy.for_each([&](uint32_t v) {
    seen.push_back(v);
    return v < 2;
  });
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
}

}  // namespace
}  // namespace vorn::crypto
