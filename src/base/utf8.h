// Validation of UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::base {

// True when the bytes are well-formed UTF-8: shortest encodings only, no
// surrogate code points, nothing above U+10FFFF.
inline bool is_valid_utf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint8_t lo = 0x80;  // allowed range of the second byte
    std::uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;  // no overlong forms
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (size - i <= extra) return false;
    if (data[i + 1] < lo || data[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by one U+FFFD
// (as Python's decode with errors="replace").
inline std::string utf8_lossy(const std::uint8_t* data, std::size_t size);

inline std::string utf8_lossy(const std::uint8_t* data, std::size_t size) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint8_t lo = 0x80;  // allowed range of the second byte
    std::uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take the longest prefix of the sequence that is still well formed; an incomplete one
    // becomes one replacement character.
    std::size_t taken = 1;
    while (taken <= extra && i + taken < size) {
      const std::uint8_t next = data[i + taken];
      const bool fits = taken == 1 ? (next >= lo && next <= hi) : (next & 0xC0) == 0x80;
      if (!fits) break;
      ++taken;
    }
    if (taken == extra + 1) {
      out.append(reinterpret_cast<const char*>(data + i), taken);
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

inline std::string utf8_lossy(std::string_view text) {
  return utf8_lossy(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace vorn::base
