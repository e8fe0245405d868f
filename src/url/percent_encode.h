// Percent-encoding and decoding of URL components.
#pragma once

#include <string>
#include <string_view>

namespace vorn::url {

// The percent-encode sets of URL components, each a superset of the one before it
// (except Fragment, which only adds to C0Control).
enum class EncodeSet {
  C0Control,     // C0 controls and every byte above 0x7E
  Fragment,      // C0Control + space " < > `
  Query,         // C0Control + space " # < >
  SpecialQuery,  // Query + '
  Path,          // Query + ? ^ ` { }
  Userinfo,      // Path + / : ; = @ [ \ ] |
};

// True when `byte` must be written as %XX in a component using `set`. Bytes of multi-byte
// UTF-8 sequences always are, so encoding UTF-8 text byte by byte encodes each code point.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `text` (UTF-8) to `out`, writing each byte in `set` as "%XX" with upper-case hex.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// Replaces each "%XX" (two hex digits) by its byte; other text is kept as it is.
std::string percent_decode(std::string_view text);

}  // namespace vorn::url
