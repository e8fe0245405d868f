// Canonical binary writer: little-endian integers, ULEB128 lengths and tags,
// length-prefixed byte strings, options. Writes through any Sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "bcs/sink.h"

namespace vorn::bcs {

using u128 = unsigned __int128;
using i128 = __int128;

// The most elements a list or byte string may hold, written or read.
inline constexpr size_t kMaxSequenceLength = (size_t{1} << 31) - 1;

class Writer {
 public:
  explicit Writer(Sink& sink) : sink_(sink) {}

  void raw(std::span<const uint8_t> bytes) {
    if (!error_) sink_.write(bytes);
  }
  void u8(uint8_t v) { raw({&v, 1}); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u16(uint16_t v) { le(v, 2); }
  void u32(uint32_t v) { le(v, 4); }
  void u64(uint64_t v) { le(v, 8); }
  void uint128(u128 v) { le(v, 16); }
  void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void int128(i128 v) { uint128(static_cast<u128>(v)); }
  void f32(float v);
  void f64(double v);

  // Lengths, counts and enumeration tags. A count above kMaxSequenceLength cannot be
  // written: the writer keeps "exceeded max sequence length: {n}" and writes nothing more.
  void uleb128(uint32_t v);
  void length(size_t n);
  void tag(uint32_t variant) { uleb128(variant); }

  // Length-prefixed byte string and UTF-8 text.
  void bytes(std::span<const uint8_t> b) {
    length(b.size());
    raw(b);
  }
  void str(std::string_view s) { bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
  void none() { u8(0); }
  void some() { u8(1); }

  Sink& sink() { return sink_; }
  // The first failure met, or ok; what reached the sink after a failure is not a value.
  base::Status<> status() const;

 private:
  template <class T>
  void le(T v, int n) {
    uint8_t buf[16];
    for (int i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(v >> (8 * i));
    raw({buf, static_cast<size_t>(n)});
  }

  Sink& sink_;
  std::optional<base::Error> error_;
};

}  // namespace vorn::bcs
