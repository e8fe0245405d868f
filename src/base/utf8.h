// Decoding and validation of UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::base {

// One step through UTF-8 bytes: the code point that starts there and the
// bytes it takes. For an ill-formed start, `code_point` is -1 and `length`
// covers the maximal ill-formed subpart (at least one byte), the stretch that
// one U+FFFD replaces.
struct Utf8Step {
  std::int32_t code_point;
  std::size_t length;
};

// The step at `data[0]`; `size` is at least 1. Well formed means: shortest
// encodings only, no surrogate code points, nothing above U+10FFFF.
inline Utf8Step next_utf8(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t b = data[0];
  if (b < 0x80) return {b, 1};
  std::size_t extra;
  std::uint8_t lo = 0x80;  // allowed range of the second byte
  std::uint8_t hi = 0xBF;
  std::int32_t value;
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    value = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    value = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // no overlong forms
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {-1, 1};
  }
  // The longest prefix of the sequence that is still well formed; an
  // incomplete one is one ill-formed stretch.
  std::size_t taken = 1;
  while (taken <= extra && taken < size) {
    const std::uint8_t next = data[taken];
    const bool fits = taken == 1 ? (next >= lo && next <= hi) : (next & 0xC0) == 0x80;
    if (!fits) break;
    value = (value << 6) | (next & 0x3F);
    ++taken;
  }
  if (taken == extra + 1) return {value, taken};
  return {-1, taken};
}

inline Utf8Step next_utf8(std::string_view text, std::size_t offset) {
  return next_utf8(reinterpret_cast<const std::uint8_t*>(text.data()) + offset, text.size() - offset);
}

// True when the bytes are well-formed UTF-8.
inline bool is_valid_utf8(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    const Utf8Step step = next_utf8(data + i, size - i);
    if (step.code_point < 0) return false;
    i += step.length;
  }
  return true;
}

inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

inline constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by one U+FFFD
// (as Python's decode with errors="replace").
inline std::string utf8_lossy(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size;) {
    const Utf8Step step = next_utf8(data + i, size - i);
    if (step.code_point < 0) {
      out += kUtf8Replacement;
    } else {
      out.append(reinterpret_cast<const char*>(data + i), step.length);
    }
    i += step.length;
  }
  return out;
}

inline std::string utf8_lossy(std::string_view text) {
  return utf8_lossy(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace vorn::base
