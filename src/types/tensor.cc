/*
 * Builds, checks and converts tensors. create accepts values only when the shape's element count,
 * computed without overflow, equals their number. VornTensorBcs carries the values as
 * little-endian bytes, and to_tensor rejects unknown dtypes and byte counts that are not a
 * multiple of 4 before create checks the shape. debug prints the values and the shape.
 */
#include "types/tensor.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vorn::types {

namespace {

// The number of elements a shape describes; none when the product overflows 64 bits,
// so that no overflowing shape can pass for a small one.
std::optional<uint64_t> element_count(const std::vector<uint64_t>& shape) {
  uint64_t n = 1;
  for (uint64_t d : shape) {
    // For example, with shape [2^33, 2^33, 0], n is 2^33 after the first step. At the second step,
    // n exceeds UINT64_MAX / 2^33, so the scan finds the zero and returns 0 instead of failing.
    if (d != 0 && n > UINT64_MAX / d) {
      // Overflow, unless a later zero makes the whole product zero.
      for (uint64_t z : shape)
        if (z == 0) return 0;
      return std::nullopt;
    }
    n *= d;
  }
  return n;
}

std::string shape_text(const std::vector<uint64_t>& shape) {
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  return s + "]";
}

Result<VornTensor> shape_error(const std::vector<uint64_t>& shape, size_t count) {
  return base::fail("Shape " + shape_text(shape) + " is invalid for input of size " + std::to_string(count));
}

}  // namespace

Result<VornTensor> VornTensor::create(std::vector<float> values, std::vector<uint64_t> shape) {
  auto n = element_count(shape);
  if (!n || *n != values.size()) return shape_error(shape, values.size());
  return VornTensor(std::move(values), std::move(shape));
}

VornTensor VornTensor::scalar(float x) { return VornTensor({x}, {1}); }

Result<float> VornTensor::as_scalar() const {
  // Only shape [1] counts as a scalar; [1, 1] fails even though it holds one value.
  if (shape_.size() != 1 || shape_[0] != 1) return base::fail(std::string(kNotAScalar));
  return values_[0];
}

std::vector<uint8_t> VornTensor::le_bytes() const {
  std::vector<uint8_t> out;
  out.reserve(values_.size() * 4);
  for (float v : values_) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    // Shifting out each byte gives little-endian order on any host.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  return out;
}

bool VornTensor::operator==(const VornTensor& other) const {
  if (shape_ != other.shape_ || values_.size() != other.values_.size()) return false;
  // memcmp compares bit patterns, so +0.0 and -0.0 differ while identical NaNs match. The empty
  // check skips memcmp when there is no data to compare.
  return values_.empty() || std::memcmp(values_.data(), other.values_.data(), values_.size() * sizeof(float)) == 0;
}

Result<VornTensor> VornTensorBcs::to_tensor() const {
  if (dtype != 0) return base::fail("Unsupported VornTensor dtype: " + std::to_string(dtype));
  if (bytes.size() % 4 != 0) return base::fail("Invalid byte chunk size");
  std::vector<float> values;
  values.reserve(bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    // Rebuilds each value from four little-endian bytes, reversing le_bytes.
    uint32_t bits = uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16 |
                    uint32_t{bytes[i + 3]} << 24;
    values.push_back(std::bit_cast<float>(bits));
  }
  // The shape is checked only after decoding, so 8 bytes with shape [3] fail with "Shape [3] is
  // invalid for input of size 2".
  return VornTensor::create(std::move(values), shape);
}

void Codec<VornTensor>::debug(std::string& out, const VornTensor& v) {
  out += "VornTensor(Tensor { values: [";
  const auto& values = v.to_vec();
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    debug_float(out, values[i]);
  }
  out += "], shape: " + shape_text(v.shape()) + ", dtype: F32 })";
}

}  // namespace vorn::types
