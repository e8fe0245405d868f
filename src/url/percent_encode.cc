// Percent-encode sets, percent-encoding and decoding.
#include "url/percent_encode.h"

#include "base/hex_digits.h"

namespace vorn::url {
namespace {

// Query set minus the C0-control part, which in_encode_set checks first: space " # < >.
bool in_query_set(unsigned char b) { return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>'; }

bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') ||
         b == '|';
}

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) {
  // Checked before the set: every C0 control, DEL and every byte above 0x7F is encoded in every
  // set.
  if (b < 0x20 || b > 0x7e) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query: return in_query_set(b);
    case EncodeSet::SpecialQuery: return in_query_set(b) || b == '\'';
    case EncodeSet::Path: return in_path_set(b);
    case EncodeSet::Userinfo: return in_userinfo_set(b);
  }
  // Reached only for a value outside the listed enumerators, which is then treated as encoded.
  return true;
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, set)) {
      out += '%';
      // High nibble first, then the low nibble, so a space (0x20) is written as "%20".
      out += base::kUpperHexDigits[b >> 4];
      out += base::kUpperHexDigits[b & 0xf];
    } else {
      out += c;
    }
  }
}

// Only '%' followed by two hex digits is decoded, so "%41" gives 'A', while "%4" or "%zz" are kept
// byte for byte.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && base::hex_digit_value(text[i + 1]) >= 0 &&
        base::hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(base::hex_digit_value(text[i + 1]) * 16 + base::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vorn::url
