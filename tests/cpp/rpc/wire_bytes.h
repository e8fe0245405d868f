// Hand-built protobuf bytes for tests: literal bytes and single fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vorn::rpc::testing {

inline std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out += static_cast<char>(v);
  return out;
}

inline std::string hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::string varint(std::uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

inline std::string key(std::uint32_t field, std::uint32_t wire_type) {
  return varint((static_cast<std::uint64_t>(field) << 3) | wire_type);
}

// Field `field` as a varint.
inline std::string vf(std::uint32_t field, std::uint64_t value) { return key(field, 0) + varint(value); }

// Field `field` length-delimited with the given body.
inline std::string lf(std::uint32_t field, std::string_view body) {
  return key(field, 2) + varint(body.size()) + std::string(body);
}

// Field `field` as a 32-bit value (little-endian).
inline std::string f32(std::uint32_t field, std::uint32_t bits) {
  std::string out = key(field, 5);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace vorn::rpc::testing
