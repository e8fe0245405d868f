/*
 * Checks the VornTensor binary record and its readable form: a dtype byte, a length-prefixed byte
 * vector holding the values, and a length-prefixed list of u64 dimensions. The tests build tensors
 * through create or scalar, write them with to_bcs, and read them back with from_bcs or read. They
 * then compare bytes, values and error messages. create requires the product of the shape to equal
 * the value count, while the reader reads the whole record before it validates dtype, chunk size
 * and shape.
 */
#include "types/tensor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "test_bytes.h"

namespace vorn::types {
namespace {

using testing::hex;
using testing::unhex;

TEST(VornTensor, ScalarBytesReadableAndReadBack) {
  auto bytes = to_bcs(VornTensor::scalar(0.5f));
  // The 15 bytes are 2 for the dtype and the byte count, 4 for the value, 1 for the shape count
  // and 8 for the one u64 dimension.
  EXPECT_EQ(hex(bytes), "00040000003f010100000000000000");
  EXPECT_EQ(bytes.size(), 15u);
  auto back = from_bcs<VornTensor>(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back->as_scalar(), 0.5f);
  // The readable map keeps the field order dtype, bytes, shape and shows the value as its four
  // little-endian bytes, the last being 63.
  EXPECT_EQ(to_string(readable(*back)), "{\"dtype\": 0, \"bytes\": [0, 0, 0, 63], \"shape\": [1]}");
  Value v = readable(*back);
  const auto& m = v.as<Map>();
  ASSERT_EQ(m.entries.size(), 3u);
  EXPECT_EQ(std::get<std::string>(m.entries[0].first), "dtype");
  EXPECT_EQ(m.entries[0].second.as<uint64_t>(), 0u);
  EXPECT_EQ(std::get<std::string>(m.entries[1].first), "bytes");
  const auto& b = m.entries[1].second.as<List>().items;
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[3].as<uint64_t>(), 63u);
  EXPECT_EQ(std::get<std::string>(m.entries[2].first), "shape");
  EXPECT_EQ(m.entries[2].second.as<List>().items.at(0).as<uint64_t>(), 1u);
}

TEST(VornTensor, EmptyTensorOfShapeZero) {
  auto t = VornTensor::create({}, {0});
  ASSERT_TRUE(t.ok());
  auto bytes = to_bcs(*t);
  // Eleven bytes: the dtype, an empty byte vector, one dimension, and that dimension's zero as a
  // u64.
  EXPECT_EQ(hex(bytes), "0000010000000000000000");
  EXPECT_EQ(*from_bcs<VornTensor>(bytes), *t);
  // A default-constructed tensor is this same empty tensor of shape [0].
  EXPECT_EQ(*t, VornTensor());
}

TEST(VornTensor, ShapeRulesAndScalarRefusals) {
  // An empty shape holds exactly one value, but is not a scalar.
  auto rank0 = VornTensor::create({2.0f}, {});
  ASSERT_TRUE(rank0.ok());
  // as_scalar accepts only a shape of exactly [1], so rank 0 and [1, 1] are refused even though
  // each holds one value.
  EXPECT_EQ(rank0->as_scalar().error().message(), "VornTensor is not a scalar");
  EXPECT_EQ(*from_bcs<VornTensor>(to_bcs(*rank0)), *rank0);

  struct Case {
    std::vector<float> values;
    std::vector<uint64_t> shape;
    const char* error;  // nullptr when valid
  } cases[] = {
      {{1, 2, 3, 4, 5, 6}, {2, 3}, nullptr},
      {{1, 2}, {2, 1}, nullptr},
      {{}, {3, 0}, nullptr},
      {{1}, {2}, "Shape [2] is invalid for input of size 1"},
      {{1, 2}, {}, "Shape [] is invalid for input of size 2"},
      {{}, {}, "Shape [] is invalid for input of size 0"},
      // 2^32 * 2^32 wraps to 0 in 64 bits; it must not pass for an empty tensor.
      {{}, {1ull << 32, 1ull << 32}, "Shape [4294967296, 4294967296] is invalid for input of size 0"},
      {{}, {1ull << 32, 1ull << 32, 0}, nullptr},
  };
  // An empty shape multiplies to 1, so it needs exactly one value. A zero dimension makes the
  // product 0 even after an overflowing pair, as in the last case.
  for (const auto& c : cases) {
    auto t = VornTensor::create(c.values, c.shape);
    if (!c.error) {
      ASSERT_TRUE(t.ok());
      EXPECT_EQ(t->to_vec(), c.values);
      // None of the valid cases has shape [1], so as_scalar refuses each of them.
      EXPECT_FALSE(t->as_scalar().ok());
    } else {
      ASSERT_FALSE(t.ok());
      EXPECT_EQ(t.error().message(), c.error);
    }
  }
  EXPECT_EQ(VornTensor::create({1}, {1, 1})->as_scalar().error().message(), "VornTensor is not a scalar");
  EXPECT_EQ(*VornTensor::create({7}, {1})->as_scalar(), 7.0f);
}

TEST(VornTensor, ReaderErrorsInOrder) {
  struct Case {
    std::string hex;
    std::string error;
  } cases[] = {
      // The bytes grouped by field.
      // clang-format off
      {"01040000003f0101" "00000000000000", "Unsupported VornTensor dtype: 1"},
      {"ff00" "00", "Unsupported VornTensor dtype: 255"},
      {"0006000000000000" "0101" "00000000000000", "Invalid byte chunk size"},
      {"0004000000000102" "00000000000000", "Shape [2] is invalid for input of size 1"},
      // clang-format on
      // dtype is only looked at after the whole record is read.
      {"010400", "unexpected end of input"},
      {"", "unexpected end of input"},
      {"00040000003f01010000000000000000", "remaining input"},
      {"00040000003f80000000000000000000", "ULEB128 encoding was not minimal in size"},
  };
  for (const auto& c : cases) {
    // The 0xff case also has an empty shape for zero values, yet the dtype error is the one
    // reported, so dtype is checked before shape.
    auto r = from_bcs<VornTensor>(unhex(c.hex));
    ASSERT_FALSE(r.ok()) << c.hex;
    EXPECT_EQ(r.error().message(), c.error) << c.hex;
  }
}

// A tensor read where the nesting budget is spent names its binary record.
TEST(VornTensor, ReaderNamesItsRecordWhenTooDeep) {
  auto bytes = to_bcs(VornTensor::scalar(0.5f));
  bcs::Reader r(bytes);
  // Each enter spends one level of the reader's nesting budget, so after kMaxContainerDepth
  // entries the tensor's own record cannot be entered.
  for (size_t i = 0; i < bcs::kMaxContainerDepth; ++i) ASSERT_TRUE(r.enter("Outer").ok());
  auto t = read<VornTensor>(r);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "exceeded max container depth while entering: VornTensorBcs");
}

TEST(VornTensor, SpecialFloatsKeepTheirBits) {
  // A quiet NaN with a payload, so any canonicalisation of NaN on write or read would change the
  // bits checked below.
  float nan_payload = std::bit_cast<float>(0x7fc01234u);
  std::vector<float> values = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               nan_payload, -0.0f};
  auto t = *VornTensor::create(values, {4});
  auto bytes = to_bcs(t);
  // The bytes grouped by field.
  // clang-format off
  EXPECT_EQ(hex(bytes), "0010" "0000807f" "000080ff" "3412c07f" "00000080" "0104000000000000" "00");
  // clang-format on
  auto back = *from_bcs<VornTensor>(bytes);
  // Equality compares bits: the NaN element would make an IEEE float comparison fail, yet back
  // equals t.
  EXPECT_EQ(back, t);
  EXPECT_EQ(std::bit_cast<uint32_t>(back.to_vec()[2]), 0x7fc01234u);
  values[3] = 0.0f;  // +0 and -0 differ in their bits
  EXPECT_FALSE(back == *VornTensor::create(values, {4}));
}

TEST(VornTensor, DebugForm) {
  // Whole numbers print with ".0", and 0.1f prints as 0.1 rather than its full decimal expansion.
  EXPECT_EQ(debug_string(*VornTensor::create({0.5f, 1.0f, 0.1f}, {3})),
            "VornTensor(Tensor { values: [0.5, 1.0, 0.1], shape: [3], dtype: F32 })");
}

}  // namespace
}  // namespace vorn::types
