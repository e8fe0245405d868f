// RFC 8032 section 7.1 tests 1-3 from tests/data/standard.json. The point check is compared
// with libsodium's own point decoding (crypto_core_ed25519_add refuses bytes that are not a
// curve point, and accepts small-order points).
#include "crypto/ed25519.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "crypto/random.h"
#include "encoding/hex.h"
#include "test_data.h"

namespace vorn::crypto {
namespace {

using testing::standard_vectors;
using testing::unhex;

// Copies the decoded bytes into the front of a zeroed 32-byte array. Every caller here passes 64
// hex digits.
std::array<uint8_t, 32> key32(const std::string& hex) {
  auto v = unhex(hex);
  std::array<uint8_t, 32> out{};
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

// For each RFC case: the seed must give the published public key, signing must give the published
// signature, and the signature must verify. A one-bit change to the signature must then fail to
// verify, and seed() must return the input.
TEST(Ed25519, Rfc8032Tests1To3) {
  const auto& cases = standard_vectors()["ed25519_rfc8032"];
  // Checking for exactly three cases catches a vectors file that silently lost entries.
  ASSERT_EQ(cases.size(), 3u);
  for (const auto& c : cases) {
    auto kp = Ed25519KeyPair::from_seed(unhex(c["secret"]));
    ASSERT_TRUE(kp.ok());
    EXPECT_EQ(encoding::encode_hex(kp->public_key()), c["public"].get<std::string>());
    auto message = unhex(c["message"]);
    auto sig = kp->sign(message);
    EXPECT_EQ(encoding::encode_hex(sig), c["signature"].get<std::string>());
    EXPECT_TRUE(ed25519_verify(kp->public_key(), message, sig));
    sig[0] ^= 1;
    EXPECT_FALSE(ed25519_verify(kp->public_key(), message, sig));
    EXPECT_EQ(encoding::encode_hex(kp->seed()), c["secret"].get<std::string>());
  }
}

// Only exactly 32 bytes are accepted; 64 bytes is refused like the other lengths.
TEST(Ed25519, SeedMustBe32Bytes) {
  for (size_t n : {0, 31, 33, 64}) {
    auto kp = Ed25519KeyPair::from_seed(std::vector<uint8_t>(n, 1));
    ASSERT_FALSE(kp.ok()) << n;
    EXPECT_EQ(kp.error().message(), "Invalid value was given to the function");
  }
}

// Two generated keys must differ. copy() must reproduce the seed and the signatures, which follows
// because Ed25519 signing is deterministic in the seed. A moved-to key pair keeps the same public
// key.
TEST(Ed25519, CopiesAreIndependentAndGeneratedKeysDiffer) {
  auto a = Ed25519KeyPair::generate();
  auto b = Ed25519KeyPair::generate();
  EXPECT_NE(a.public_key(), b.public_key());
  auto c = a.copy();
  EXPECT_EQ(c.public_key(), a.public_key());
  EXPECT_TRUE(std::equal(c.seed().begin(), c.seed().end(), a.seed().begin()));
  const uint8_t msg[] = {1, 2, 3};
  EXPECT_EQ(c.sign(msg), a.sign(msg));
  auto moved = std::move(a);
  EXPECT_EQ(moved.public_key(), c.public_key());
}

// Encodings are little-endian y with the sign of x in the top bit of byte 31. Each case goes
// through both is_curve_point and public_key_from_bytes, which must agree with the expected flag.
// This shows that points of small order still count as curve points.
TEST(Ed25519PointCheck, SmallOrderPointsAreAcceptedNonPointsAndBadEncodingsRefused) {
  struct Case {
    const char* hex;
    bool point;
    const char* what;
  } cases[] = {
      {"0100000000000000000000000000000000000000000000000000000000000000", true, "identity, order 1"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true, "y = -1, order 2"},
      {"0000000000000000000000000000000000000000000000000000000000000000", true, "y = 0, order 4"},
      {"0000000000000000000000000000000000000000000000000000000000000080", true, "y = 0, order 4, x negative"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", true, "order 8"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", true, "order 8"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", true, "order 8"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", true, "order 8"},
      {"0300000000000000000000000000000000000000000000000000000000000000", true, "y = 3"},
      {"0200000000000000000000000000000000000000000000000000000000000000", false, "y = 2: no x"},
      {"0700000000000000000000000000000000000000000000000000000000000000", false, "y = 7: no x"},
      {"0b00000000000000000000000000000000000000000000000000000000000000", false, "y = 11: no x"},
      // RFC 8032 5.1.3: y must be below p, and x = 0 must not carry the sign bit.
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "y = p (0 unreduced)"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "y = p + 1 (1 unreduced)"},
      {"0100000000000000000000000000000000000000000000000000000000000080", false, "identity with x sign set"},
  };
  for (const auto& c : cases) {
    auto bytes = unhex(c.hex);
    // is_curve_point takes a fixed 32-byte array, while public_key_from_bytes takes a span of any
    // length.
    EXPECT_EQ(ed25519_is_curve_point(key32(c.hex)), c.point) << c.what;
    auto key = ed25519_public_key_from_bytes(bytes);
    EXPECT_EQ(key.ok(), c.point) << c.what;
    if (!key.ok()) {
      EXPECT_EQ(key.error().message(), "Invalid value was given to the function");
    }
  }
  // libsodium's validity check is stricter: it refuses the small-order points above.
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(
                key32("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05").data()),
            0);
}

// Each input is all zeros, and 32 zero bytes is an accepted point (y = 0). So the refusal of 31
// and 33 zero bytes comes from length alone.
TEST(Ed25519PointCheck, WrongLengthsRefused) {
  for (size_t n : {0, 31, 33}) {
    auto key = ed25519_public_key_from_bytes(std::vector<uint8_t>(n, 0));
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().message(), "Invalid value was given to the function");
  }
}

// Returns false for the two encodings that RFC 8032 decoding refuses outright: y at or above p,
// and a set sign bit where x is 0. The random test compares only the remaining inputs.
bool canonical_and_not_signed_zero_x(const std::array<uint8_t, 32>& b) {
  // y >= p only when bytes 1..30 are 0xff, the top byte is 0x7f and the lowest >= 0xed.
  bool high = (b[31] & 0x7f) == 0x7f && b[0] >= 0xed;
  for (size_t i = 1; i < 31 && high; ++i) high = b[i] == 0xff;
  if (high) return false;
  // x = 0 only for y = 1 and y = p - 1.
  std::array<uint8_t, 32> y = b;
  y[31] &= 0x7f;
  auto one = key32("0100000000000000000000000000000000000000000000000000000000000000");
  auto minus_one = key32("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // The sign bit is masked off before the y comparison. It is refused only when set on y = 1 or y
  // = p - 1.
  return !((b[31] & 0x80) && (y == one || y == minus_one));
}

TEST(Ed25519PointCheck, AgreesWithLibsodiumPointDecodingOnRandomBytes) {
  // libsodium must be initialized before crypto_core_ed25519_add is called.
  ASSERT_GE(sodium_init(), 0);
  const auto identity = key32("0100000000000000000000000000000000000000000000000000000000000000");
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    std::array<uint8_t, 32> b;
    random_bytes(b);
    if (!canonical_and_not_signed_zero_x(b)) continue;
    uint8_t sum[32];
    // Adding the identity returns 0 only when b decodes as a point, so the call serves as
    // libsodium's point decoder.
    const bool sodium_point = crypto_core_ed25519_add(sum, b.data(), identity.data()) == 0;
    EXPECT_EQ(ed25519_is_curve_point(b), sodium_point) << encoding::encode_hex(b);
    accepted += sodium_point;
  }
  // About half of all y values are on the curve.
  EXPECT_GT(accepted, 1500);
  EXPECT_LT(accepted, 2500);
}

TEST(Ed25519PointCheck, AcceptsKeysOutsideThePrimeOrderSubgroup) {
  // A real public key plus a point of order 8 is a curve point that libsodium refuses as a key.
  auto kp = Ed25519KeyPair::generate();
  auto torsion = key32("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
  std::array<uint8_t, 32> mixed;
  // Adding a point of order 8 to a real key moves it out of the prime-order subgroup while keeping
  // it on the curve.
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), kp.public_key().data(), torsion.data()), 0);
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(mixed.data()), 0);
  EXPECT_TRUE(ed25519_is_curve_point(mixed));
  EXPECT_TRUE(ed25519_is_curve_point(kp.public_key()));
}

}  // namespace
}  // namespace vorn::crypto
