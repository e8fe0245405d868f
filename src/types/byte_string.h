// A byte string whose readable form is a bytes object rather than a list of integers.
// Canonical bytes and reader are those of any byte vector: a ULEB128 length, then the bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "types/codec.h"

namespace vorn::types {

class ByteString : public std::vector<uint8_t> {
 public:
  using std::vector<uint8_t>::vector;
  ByteString() = default;
  // Implicit on purpose: any byte vector is a byte string.
  // NOLINTNEXTLINE(google-explicit-constructor)
  ByteString(std::vector<uint8_t> bytes) : std::vector<uint8_t>(std::move(bytes)) {}
  explicit ByteString(std::span<const uint8_t> bytes) : std::vector<uint8_t>(bytes.begin(), bytes.end()) {}
};

template <>
struct Codec<ByteString> {
  static void write(Writer& w, const ByteString& v) { w.bytes(v); }
  static Result<ByteString> read(Reader& r) {
    VORN_TRY(std::vector<uint8_t> b, r.bytes());
    return ByteString(std::move(b));
  }
  static Value readable(const ByteString& v) { return Value(Bytes{v}); }
  static void debug(std::string& out, const ByteString& v) {
    types::debug(out, static_cast<const std::vector<uint8_t>&>(v));
  }
};

}  // namespace vorn::types
