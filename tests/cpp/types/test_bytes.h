// Small helpers for writing expected byte strings in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "encoding/hex.h"

namespace vorn::types::testing {

inline std::vector<uint8_t> unhex(const std::string& h) { return *encoding::decode_hex(h); }
inline std::string hex(const std::vector<uint8_t>& b) { return encoding::encode_hex(b); }

// Concatenation of byte pieces.
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline std::vector<uint8_t> rep(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }
inline std::vector<uint8_t> le64(uint64_t v) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}
// Expected value texts written with single quotes; `to_string(Value)` uses double quotes.
inline std::string dq(std::string s) {
  for (auto& c : s)
    if (c == '\'') c = '"';
  return s;
}
template <class A>
A filled(uint8_t b) {
  A a;
  a.bytes.fill(b);
  return a;
}

}  // namespace vorn::types::testing
