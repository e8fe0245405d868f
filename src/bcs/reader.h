// Canonical binary reader. Returns the first error met and nothing partial;
// never trusts a count beyond what the remaining input can hold.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bcs/writer.h"

namespace vorn::bcs {

using base::Error;
using base::Result;
using base::Status;

inline constexpr size_t kMaxContainerDepth = 500;

// Shared failure texts.
namespace msg {
inline constexpr std::string_view kEof = "unexpected end of input";
inline constexpr std::string_view kRemaining = "remaining input";
inline constexpr std::string_view kExpectedBoolean = "expected boolean";
inline constexpr std::string_view kExpectedOption = "expected option type";
inline constexpr std::string_view kMalformedUtf8 = "malformed utf8";
inline constexpr std::string_view kNonMinimalUleb = "ULEB128 encoding was not minimal in size";
inline constexpr std::string_view kUlebOverflow = "ULEB128-encoded integer did not fit in the target size";
}  // namespace msg

// "invalid value: integer `{value}`, expected {expected}"
Error invalid_value(uint64_t value, std::string_view expected);
// "invalid value: integer `{value}`, expected variant index 0 <= i < {count}"
Error invalid_variant(uint64_t value, uint64_t count);
// "invalid length {length}, expected {expected}"
Error invalid_length(uint64_t length, std::string_view expected);
// "invalid length {length}, expected an byte array of size {size}"
Error invalid_array_length(uint64_t length, size_t size);

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> input) : data_(input) {}

  size_t remaining() const { return data_.size() - pos_; }
  size_t position() const { return pos_; }

  Result<std::span<const uint8_t>> raw(size_t n);
  template <size_t N>
  Result<std::array<uint8_t, N>> array() {
    VORN_TRY(auto s, raw(N));
    std::array<uint8_t, N> out;
    std::copy(s.begin(), s.end(), out.begin());
    return out;
  }

  Result<uint8_t> u8();
  Result<uint16_t> u16();
  Result<uint32_t> u32();
  Result<uint64_t> u64();
  Result<u128> uint128();
  Result<int8_t> i8();
  Result<int32_t> i32();
  Result<int64_t> i64();
  Result<i128> int128();
  Result<float> f32();
  Result<double> f64();
  Result<bool> boolean();

  Result<uint32_t> uleb128();
  // A sequence length: at most 2^31 - 1.
  Result<size_t> length();
  // An enumeration tag below `count` variants.
  Result<uint32_t> tag(uint32_t count);
  // Option marker: false for None, true for Some.
  Result<bool> option();

  // Length-prefixed bytes and UTF-8 text.
  Result<std::vector<uint8_t>> bytes();
  Result<std::string> str();
  // Length-prefixed bytes that must hold exactly N bytes.
  template <size_t N>
  Result<std::array<uint8_t, N>> sized_array() {
    VORN_TRY(size_t n, length());
    if (n != N) return base::fail(invalid_array_length(n, N));
    return array<N>();
  }

  // Nesting guard for recursive records.
  Status<> enter(std::string_view container);
  void leave() { --depth_; }

  // A whole-input read must have consumed every byte.
  Status<> finish() const;

  // Reads a length-prefixed sequence, calling `one(reader)` for each element.
  template <class F>
  auto seq(F&& one) -> Result<std::vector<typename decltype(one(*this))::value_type>> {
    using T = typename decltype(one(*this))::value_type;
    VORN_TRY(size_t n, length());
    std::vector<T> out;
    // Bounded by the input and by 1 MiB of elements, never by the declared count alone.
    constexpr size_t kMaxReserve = std::max<size_t>(1, (size_t{1} << 20) / sizeof(T));
    out.reserve(std::min({n, remaining(), kMaxReserve}));
    for (size_t i = 0; i < n; ++i) {
      VORN_TRY(T v, one(*this));
      out.push_back(std::move(v));
    }
    return out;
  }

  // Reads an optional value.
  template <class F>
  auto opt(F&& one) -> Result<std::optional<typename decltype(one(*this))::value_type>> {
    using T = typename decltype(one(*this))::value_type;
    VORN_TRY(bool present, option());
    if (!present) return std::optional<T>{};
    VORN_TRY(T v, one(*this));
    return std::optional<T>(std::move(v));
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  size_t depth_ = 0;
};

// Reads one value from the whole input: leftover bytes are an error.
template <class F>
auto read_all(std::span<const uint8_t> input, F&& one) -> decltype(one(std::declval<Reader&>())) {
  Reader r(input);
  auto v = one(r);
  if (!v.ok()) return v;
  auto done = r.finish();
  if (!done.ok()) return base::fail(std::move(done).error());
  return v;
}

}  // namespace vorn::bcs
