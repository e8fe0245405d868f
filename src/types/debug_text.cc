/*
 * Appends debug text for 128-bit integers, floats and strings to a string the caller owns.
 * Integers are built one decimal digit at a time. Floats go through std::to_chars once NaN and
 * infinity are handled. Strings are quoted, with named escapes, a Unicode escape for other control
 * bytes, and every other byte copied as it is.
 */
#include "types/debug_text.h"

#include <charconv>
#include <cmath>

#include "base/hex_digits.h"
#include "types/scalar_codecs.h"

namespace vorn::types {

namespace {
template <class U>
std::string u128_text(U v) {
  // The digit loop emits nothing for zero, so zero is handled first.
  if (v == 0) return "0";
  std::string s;
  while (v) {
    // Digits come out least significant first and are prepended, so 120 builds "0", then "20",
    // then "120".
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}
}  // namespace

void Codec<u128>::debug(std::string& out, u128 v) { out += u128_text(v); }

void Codec<i128>::debug(std::string& out, i128 v) {
  if (v < 0) {
    out += '-';
    // Unsigned subtraction gives the magnitude even for the most negative i128, which has no
    // positive i128; -5 converts to 2^128-5, and 0 minus that is 5.
    out += u128_text(static_cast<u128>(0) - static_cast<u128>(v));
  } else {
    out += u128_text(static_cast<u128>(v));
  }
}

template <class F>
void debug_float(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  std::string s(buf, res.ptr);
  // Whole values print without a point ("3"), so ".0" is added; "1e+20" already has a marker and
  // is left unchanged.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  out += s;
}
// The template is defined only in this file, so float and double are the only instantiations
// callers can link against.
template void debug_float<float>(std::string&, float);
template void debug_float<double>(std::string&, double);

void Codec<double>::debug(std::string& out, double v) { debug_float(out, v); }

void debug_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\0':
        out += "\\0";
        ++i;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      base::append_unicode_escape(out, c);
      ++i;
      continue;
    }
    // C1 controls (U+0080..U+009F) are escaped; other text is copied as is.
    if (c == 0xc2 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      // 0xC2 followed by 0x80..0x9F is the UTF-8 form of U+0080..U+009F, so the second byte is the
      // code point itself.
      if (d >= 0x80 && d <= 0x9f) {
        base::append_unicode_escape(out, d);
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
    ++i;
  }
  out += '"';
}

}  // namespace vorn::types
