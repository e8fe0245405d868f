/*
 * Renders a Value tree as compact text by appending to one output string. value_text dispatches on
 * the held alternative and recurses: items_text puts lists in brackets and tuples in parentheses,
 * with ", " between items. Maps print as {key: value} in stored order, where key_text quotes text
 * keys and writes integer keys in decimal. None and booleans print as None, True and False, while
 * 128-bit integers and doubles use their codecs' debug forms.
 */
#include "types/value.h"

#include <string>

#include "base/hex_digits.h"
#include "types/debug_text.h"
#include "types/scalar_codecs.h"

namespace vorn::types {

namespace {
// Declared ahead because items_text and value_text call each other.
void value_text(std::string& out, const Value& v);

void key_text(std::string& out, const Map::Key& k) {
  if (auto* s = std::get_if<std::string>(&k)) debug_quoted(out, *s);
  else out += std::to_string(std::get<uint64_t>(k));
}

void items_text(std::string& out, const std::vector<Value>& items, char open, char close) {
  out += open;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    value_text(out, items[i]);
  }
  out += close;
}

void value_text(std::string& out, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, None>) out += "None";
        else if constexpr (std::is_same_v<X, bool>) out += x ? "True" : "False";
        else if constexpr (std::is_same_v<X, int64_t> || std::is_same_v<X, uint64_t>) out += std::to_string(x);
        else if constexpr (std::is_same_v<X, u128>) Codec<u128>::debug(out, x);
        else if constexpr (std::is_same_v<X, i128>) Codec<i128>::debug(out, x);
        else if constexpr (std::is_same_v<X, double>) Codec<double>::debug(out, x);
        else if constexpr (std::is_same_v<X, std::string>) debug_quoted(out, x);
        else if constexpr (std::is_same_v<X, Bytes>) {
          out += "b'";
          for (uint8_t b : x.data) {
            out += "\\x";
            // The high nibble comes first, then the low one, each an index from 0 to 15 into the
            // digit table, so every byte gives exactly two characters after \x.
            out += base::kLowerHexDigits[b >> 4];
            out += base::kLowerHexDigits[b & 15];
          }
          out += "'";
        } else if constexpr (std::is_same_v<X, List>) items_text(out, x.items, '[', ']');
        else if constexpr (std::is_same_v<X, Tuple>) items_text(out, x.items, '(', ')');
        else {
          out += '{';
          for (size_t i = 0; i < x.entries.size(); ++i) {
            if (i) out += ", ";
            key_text(out, x.entries[i].first);
            out += ": ";
            value_text(out, x.entries[i].second);
          }
          out += '}';
        }
      },
      v.v);
}
}  // namespace

std::string to_string(const Value& v) {
  std::string out;
  value_text(out, v);
  return out;
}

}  // namespace vorn::types
