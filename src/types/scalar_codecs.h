// Codecs of integers, booleans, floats and strings.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "types/codec_interface.h"
#include "types/debug_text.h"

namespace vorn::types {

// Integers are chosen by size alone, so signed and unsigned types of one width share a wire form.
// All one-byte integers, char included, go through u8.
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void write(Writer& w, T v) {
    // Casting to the unsigned type of the same width keeps the bits, so an int16_t of -1 is
    // written as the u16 0xFFFF.
    if constexpr (sizeof(T) == 1) w.u8(static_cast<uint8_t>(v));
    else if constexpr (sizeof(T) == 2) w.u16(static_cast<uint16_t>(v));
    else if constexpr (sizeof(T) == 4) w.u32(static_cast<uint32_t>(v));
    else w.u64(static_cast<uint64_t>(v));
  }
  static Result<T> read(Reader& r) {
    if constexpr (sizeof(T) == 1) {
      VORN_TRY(auto v, r.u8());
      // Casting back to T restores the sign, so 0xFFFF read as int16_t yields -1 again.
      return static_cast<T>(v);
    } else if constexpr (sizeof(T) == 2) {
      VORN_TRY(auto v, r.u16());
      return static_cast<T>(v);
    } else if constexpr (sizeof(T) == 4) {
      VORN_TRY(auto v, r.u32());
      return static_cast<T>(v);
    } else {
      VORN_TRY(auto v, r.u64());
      return static_cast<T>(v);
    }
  }
  static Value readable(T v) {
    // Widening by signedness keeps every value exact. A uint64_t above the int64_t maximum stays
    // unsigned rather than turning negative.
    if constexpr (std::is_signed_v<T>) return Value(static_cast<int64_t>(v));
    else return Value(static_cast<uint64_t>(v));
  }
  static void debug(std::string& out, T v) { out += std::to_string(v); }
};

template <>
struct Codec<u128> {
  // 128-bit values have their own writer and reader calls instead of the size switch above.
  static void write(Writer& w, u128 v) { w.uint128(v); }
  static Result<u128> read(Reader& r) { return r.uint128(); }
  static Value readable(u128 v) { return Value(v); }
  static void debug(std::string& out, u128 v);
};

template <>
struct Codec<i128> {
  static void write(Writer& w, i128 v) { w.int128(v); }
  static Result<i128> read(Reader& r) { return r.int128(); }
  static Value readable(i128 v) { return Value(v); }
  static void debug(std::string& out, i128 v);
};

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static Result<bool> read(Reader& r) { return r.boolean(); }
  static Value readable(bool v) { return Value(v); }
  // The debug form is the literal word "true" or "false".
  static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double v) { w.f64(v); }
  static Result<double> read(Reader& r) { return r.f64(); }
  static Value readable(double v) { return Value(v); }
  static void debug(std::string& out, double v);
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.str(v); }
  static Result<std::string> read(Reader& r) { return r.str(); }
  static Value readable(const std::string& v) { return Value(v); }
  // The debug form is quoted by debug_quoted, while the readable form holds the raw text.
  static void debug(std::string& out, const std::string& v) { debug_quoted(out, v); }
};

}  // namespace vorn::types
