// Tensors of 32-bit floats with a shape: model embeddings, data embeddings, distance
// scores and thresholds. Canonical bytes through the record `VornTensorBcs`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "types/codec.h"

namespace vorn::types {

inline constexpr std::string_view kNotAScalar = "VornTensor is not a scalar";

// Row-major f32 values and a shape whose product equals the number of values
// (the product of an empty shape is 1). Immutable once built.
class VornTensor {
 public:
  // An empty tensor: no values, shape [0].
  VornTensor() : shape_{0} {}

  // Fails with "Shape {} is invalid for input of size {}" when the shape does not fit.
  static Result<VornTensor> create(std::vector<float> values, std::vector<uint64_t> shape);
  // Values [x], shape [1].
  static VornTensor scalar(float x);

  const std::vector<float>& to_vec() const { return values_; }
  const std::vector<uint64_t>& shape() const { return shape_; }
  // The single value when the shape is exactly [1]; otherwise "VornTensor is not a scalar".
  Result<float> as_scalar() const;

  // The values as little-endian IEEE-754 bytes, 4 per value.
  std::vector<uint8_t> le_bytes() const;

  // Equal when shapes match and every value has the same bit pattern (NaN included).
  bool operator==(const VornTensor& other) const;

 private:
  VornTensor(std::vector<float> values, std::vector<uint64_t> shape)
      : values_(std::move(values)), shape_(std::move(shape)) {}

  std::vector<float> values_;
  std::vector<uint64_t> shape_;
};

// The canonical binary form of a tensor.
struct VornTensorBcs {
  uint8_t dtype = 0;  // 0 = 32-bit float, the only code
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> shape;

  static constexpr std::string_view kName = "VornTensorBcs";
  static constexpr auto fields() {
    return std::tuple{field("dtype", &VornTensorBcs::dtype), field("bytes", &VornTensorBcs::bytes),
                      field("shape", &VornTensorBcs::shape)};
  }

  static VornTensorBcs from(const VornTensor& t) { return {0, t.le_bytes(), t.shape()}; }
  // "Unsupported VornTensor dtype: {}", "Invalid byte chunk size", or the shape error.
  Result<VornTensor> to_tensor() const;
};

template <>
struct Codec<VornTensor> {
  static void write(Writer& w, const VornTensor& v) { types::write(w, VornTensorBcs::from(v)); }
  static Result<VornTensor> read(Reader& r) {
    VORN_TRY(VornTensorBcs b, types::read<VornTensorBcs>(r));
    return b.to_tensor();
  }
  // {"dtype": 0, "bytes": [ints], "shape": [ints]}
  static Value readable(const VornTensor& v) { return types::readable(VornTensorBcs::from(v)); }
  // VornTensor(Tensor { values: [..], shape: [..], dtype: F32 })
  static void debug(std::string& out, const VornTensor& v);
};

}  // namespace vorn::types
