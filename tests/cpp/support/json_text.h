// JSON text for the programs under tests/cpp that print what they find for the Python
// tests: a string literal with its escapes.
#pragma once

#include <string>
#include <string_view>

namespace vorn::test {

// `text` (UTF-8) as a JSON string: quotes, backslashes and control characters escaped.
inline std::string json_quoted(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += kDigits[(c >> 4) & 15];
      out += kDigits[c & 15];
    } else {
      out += c;
    }
  }
  return out + '"';
}

}  // namespace vorn::test
