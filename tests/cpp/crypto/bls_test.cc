// Keys and signatures made here with blst itself (min-sig: public keys in G2, signatures in
// G1); off-curve x coordinates were chosen with Python integer arithmetic (x^3 + 4 not a
// square mod p for G1; the norm of x^3 + 4(1 + i) not a square for G2).
#include "crypto/bls.h"

#include <blst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::crypto {
namespace {

// Holds one public key (G2) and one signature (G1) in both blst encodings: 96 and 192 bytes for
// the key, 48 and 96 for the signature.
struct Material {
  std::vector<uint8_t> pk_compressed, pk_uncompressed, sig_compressed, sig_uncompressed;
};

// Builds the fixture with blst alone. It derives a secret key from a fixed input, makes its G2
// public key, hashes "checkpoint" to G1 under dst and signs that hash. Each point is converted to
// affine before writing, because the blst encoders take affine points.
Material make_material() {
  std::vector<uint8_t> ikm(32);
  // A fixed input means every run gets the same key; for example ikm[0] = 1 and ikm[31] = 94.
  for (size_t i = 0; i < ikm.size(); ++i) ikm[i] = static_cast<uint8_t>(i * 3 + 1);
  blst_scalar sk;
  blst_keygen(&sk, ikm.data(), ikm.size(), nullptr, 0);

  blst_p2 pk;
  blst_sk_to_pk_in_g2(&pk, &sk);
  blst_p2_affine pk_affine;
  blst_p2_to_affine(&pk_affine, &pk);

  const std::string dst = "BLS_SIG_BLS12381G1_XMD:SHA-256_SSWU_RO_NUL_";
  const std::string msg = "checkpoint";
  blst_p1 hash;
  blst_hash_to_g1(&hash, reinterpret_cast<const uint8_t*>(msg.data()), msg.size(),
                  reinterpret_cast<const uint8_t*>(dst.data()), dst.size(), nullptr, 0);
  blst_p1 sig;
  blst_sign_pk_in_g2(&sig, &hash, &sk);
  blst_p1_affine sig_affine;
  blst_p1_to_affine(&sig_affine, &sig);

  Material m;
  // The buffers must be sized before the blst encoders write into them. A compressed point holds
  // only x, so it takes half the bytes of the uncompressed x and y.
  m.pk_compressed.resize(96);
  m.pk_uncompressed.resize(192);
  m.sig_compressed.resize(48);
  m.sig_uncompressed.resize(96);
  blst_p2_affine_compress(m.pk_compressed.data(), &pk_affine);
  blst_p2_affine_serialize(m.pk_uncompressed.data(), &pk_affine);
  blst_p1_affine_compress(m.sig_compressed.data(), &sig_affine);
  blst_p1_affine_serialize(m.sig_uncompressed.data(), &sig_affine);
  return m;
}

// The function-local static runs key generation and signing once, on the first call, and the tests
// share the result afterwards. C++ makes that first initialization thread-safe.
const Material& material() {
  static const Material m = make_material();
  return m;
}

// These overloads turn the fixed arrays from bytes() into vectors, so they compare directly with
// the Material fields.
std::vector<uint8_t> bytes_of(const std::array<uint8_t, 96>& a) { return {a.begin(), a.end()}; }
std::vector<uint8_t> bytes_of(const std::array<uint8_t, 48>& a) { return {a.begin(), a.end()}; }

// Every refusal in this file must carry this exact text.
const std::string kInvalid = "Invalid value was given to the function";

TEST(Bls, BothPublicKeyFormsGiveTheCompressedBytes) {
  const auto& m = material();
  // These asserts check that the fixture really feeds both forms: the top bit is blst's
  // compression flag, set only on the compressed encoding.
  ASSERT_NE(m.pk_compressed[0] & 0x80, 0);
  ASSERT_EQ(m.pk_uncompressed[0] & 0x80, 0);
  auto a = BlsPublicKey::from_bytes(m.pk_compressed);
  auto b = BlsPublicKey::from_bytes(m.pk_uncompressed);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(bytes_of(a->bytes()), m.pk_compressed);
  EXPECT_EQ(bytes_of(b->bytes()), m.pk_compressed);
  EXPECT_EQ(*a, *b);
}

TEST(Bls, BothSignatureFormsGiveTheCompressedBytes) {
  const auto& m = material();
  auto a = BlsSignature::from_bytes(m.sig_compressed);
  auto b = BlsSignature::from_bytes(m.sig_uncompressed);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(bytes_of(a->bytes()), m.sig_compressed);
  EXPECT_EQ(bytes_of(b->bytes()), m.sig_compressed);
}

// Covers empty input, each valid length plus or minus one, a flipped compression flag, and
// encodings of the other point type. The 96-byte uncompressed signature has the same length as a
// compressed key, so its refusal cannot rest on length alone.
TEST(Bls, WrongLengthsAndFlagsRefused) {
  const auto& m = material();
  // Taking the vector by value leaves the shared material unchanged.
  auto flip_top = [](std::vector<uint8_t> v) {
    v[0] ^= 0x80;
    return v;
  };
  // Truncates, or pads with zero bytes, to exactly n bytes.
  auto resized = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n, 0);
    return v;
  };
  const std::vector<std::vector<uint8_t>> bad_keys = {
      {},
      resized(m.pk_compressed, 95),
      resized(m.pk_compressed, 97),
      resized(m.pk_uncompressed, 191),
      resized(m.pk_uncompressed, 193),
      flip_top(m.pk_compressed),
      flip_top(m.pk_uncompressed),
      m.sig_compressed,
      m.sig_uncompressed,
  };
  for (size_t i = 0; i < bad_keys.size(); ++i) {
    auto r = BlsPublicKey::from_bytes(bad_keys[i]);
    ASSERT_FALSE(r.ok()) << i;
    // The << i adds the table index to a failure, so a failure names its case.
    EXPECT_EQ(r.error().message(), kInvalid) << i;
  }
  const std::vector<std::vector<uint8_t>> bad_sigs = {
      {},
      resized(m.sig_compressed, 47),
      resized(m.sig_compressed, 49),
      resized(m.sig_uncompressed, 95),
      resized(m.sig_uncompressed, 97),
      flip_top(m.sig_compressed),
      flip_top(m.sig_uncompressed),
      m.pk_uncompressed,
  };
  for (size_t i = 0; i < bad_sigs.size(); ++i) {
    auto r = BlsSignature::from_bytes(bad_sigs[i]);
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ(r.error().message(), kInvalid) << i;
  }
}

// Builds a compressed G1 encoding with the compression flag set, the y-sign bit clear and x equal
// to one byte in the big-endian last position. For example, x = 7 gives 0x80, 46 zeros, then 0x07.
std::vector<uint8_t> compressed_g1_x(uint8_t x) {
  std::vector<uint8_t> v(48, 0);
  v[0] = 0x80;
  v[47] = x;
  return v;
}

// x = (c0 = x, c1 = 0); the compressed form writes c1 first.
std::vector<uint8_t> compressed_g2_x(uint8_t x) {
  // Only the last byte is set, so c1 stays zero and c0 equals x.
  std::vector<uint8_t> v(96, 0);
  v[0] = 0x80;
  v[95] = x;
  return v;
}

// Each x listed has no matching y on its curve, so decompression must fail.
TEST(Bls, OffCurveBytesRefused) {
  for (uint8_t x : {1, 2, 3, 7}) {
    EXPECT_EQ(BlsSignature::from_bytes(compressed_g1_x(x)).error().message(), kInvalid) << int(x);
  }
  for (uint8_t x : {0, 1, 3, 6}) {
    EXPECT_EQ(BlsPublicKey::from_bytes(compressed_g2_x(x)).error().message(), kInvalid) << int(x);
  }
  // An uncompressed point with y changed is off the curve.
  auto pk = material().pk_uncompressed;
  // x is kept and only the low bit of y's last byte changes. Only the uncompressed form carries y,
  // so only it can be altered this way.
  pk[191] ^= 1;
  EXPECT_EQ(BlsPublicKey::from_bytes(pk).error().message(), kInvalid);
  auto sig = material().sig_uncompressed;
  sig[95] ^= 1;
  EXPECT_EQ(BlsSignature::from_bytes(sig).error().message(), kInvalid);
}

// from_bytes must accept any point on the curve, including points outside the prime-order subgroup
// and the point at infinity. Each such encoding must come back unchanged from bytes().
TEST(Bls, NoSubgroupOrInfinityCheck) {
  // x = 4 gives a point of the G1 curve outside the subgroup.
  auto g1 = compressed_g1_x(4);
  blst_p1_affine p1;
  // blst confirms directly that the bytes decode to a curve point that is not in G1. The
  // acceptance below therefore shows that from_bytes skips the subgroup test.
  ASSERT_EQ(blst_p1_uncompress(&p1, g1.data()), BLST_SUCCESS);
  ASSERT_FALSE(blst_p1_affine_in_g1(&p1));
  auto sig = BlsSignature::from_bytes(g1);
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(bytes_of(sig->bytes()), g1);
  // The point is re-serialized uncompressed, so the 96-byte path is exercised on the same
  // off-subgroup point.
  std::vector<uint8_t> g1_full(96);
  blst_p1_affine_serialize(g1_full.data(), &p1);
  EXPECT_TRUE(BlsSignature::from_bytes(g1_full).ok());
  // (0, 2) and (0, -2), which blst singles out as outside the group, are curve points too.
  auto zero_x = compressed_g1_x(0);
  EXPECT_TRUE(BlsSignature::from_bytes(zero_x).ok());
  zero_x[0] |= 0x20;  // the other sign of y
  EXPECT_EQ(bytes_of(BlsSignature::from_bytes(zero_x)->bytes()), zero_x);

  auto g2 = compressed_g2_x(2);
  blst_p2_affine p2;
  ASSERT_EQ(blst_p2_uncompress(&p2, g2.data()), BLST_SUCCESS);
  ASSERT_FALSE(blst_p2_affine_in_g2(&p2));
  auto key = BlsPublicKey::from_bytes(g2);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(bytes_of(key->bytes()), g2);
  std::vector<uint8_t> g2_full(192);
  blst_p2_affine_serialize(g2_full.data(), &p2);
  EXPECT_TRUE(BlsPublicKey::from_bytes(g2_full).ok());

  // The point at infinity in both forms.
  std::vector<uint8_t> inf_pk(96, 0), inf_pk_full(192, 0), inf_sig(48, 0), inf_sig_full(96, 0);
  // 0xc0 is the compression flag 0x80 plus the infinity flag 0x40, with every other byte zero. The
  // uncompressed infinity sets only 0x40, and both forms must give the compressed infinity bytes.
  inf_pk[0] = inf_sig[0] = 0xc0;
  inf_pk_full[0] = inf_sig_full[0] = 0x40;
  EXPECT_EQ(bytes_of(BlsPublicKey::from_bytes(inf_pk)->bytes()), inf_pk);
  EXPECT_EQ(bytes_of(BlsPublicKey::from_bytes(inf_pk_full)->bytes()), inf_pk);
  EXPECT_EQ(bytes_of(BlsSignature::from_bytes(inf_sig)->bytes()), inf_sig);
  EXPECT_EQ(bytes_of(BlsSignature::from_bytes(inf_sig_full)->bytes()), inf_sig);
}

// a is the off-subgroup key built from x = 2. The test compares a < b with a.bytes() < b.bytes(),
// which is the lexicographic std::array order, so it holds whichever key sorts first.
TEST(Bls, KeysOrderByCompressedBytes) {
  auto a = *BlsPublicKey::from_bytes(compressed_g2_x(2));
  auto b = *BlsPublicKey::from_bytes(material().pk_compressed);
  EXPECT_EQ(a < b, a.bytes() < b.bytes());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vorn::crypto
