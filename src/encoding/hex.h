// Hexadecimal text of byte strings: written in lowercase, read in either case.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn::encoding {

// Two lowercase digits per byte, high nibble first.
std::string encode_hex(std::span<const uint8_t> bytes);

// Pairs of digits 0-9, a-f, A-F. Fails on an odd length ("Odd number of digits") or on any
// other character ("Invalid character {c} at position {i}": the whole character, as
// quoted_code_point shows it, when a UTF-8 sequence starts at that byte, else the byte
// as the character of the same number; {i} counts bytes). No prefix is accepted.
base::Result<std::vector<uint8_t>> decode_hex(std::string_view text);

// As decode_hex, after dropping a leading "0x" (lowercase x only) when there is one.
base::Result<std::vector<uint8_t>> decode_hex_optional_prefix(std::string_view text);

// Decodes into `out`, which must be exactly half the text's length; no allocation, so a
// caller can decode a secret straight into a buffer it wipes.
base::Status<> decode_hex_into(std::string_view text, std::span<uint8_t> out);

// True when `c` is one of 0-9, a-f, A-F.
bool is_hex_digit(char c);

// True for the code points a text never shows as they are: controls, format
// characters, line and paragraph separators, private-use, surrogate and
// unassigned code points.
bool is_unprintable(char32_t c);

// A code point as a character in single quotes, with the usual escapes: \0 \t \n \r
// \' \\, and \u{..} (lowercase hex) for controls, format characters, surrogates,
// private-use and unassigned code points, line and paragraph separators, spaces other
// than U+0020 and extending marks; every other character as itself, in UTF-8.
std::string quoted_code_point(char32_t c);

// A byte as quoted_code_point shows the code point of the same number (U+0000 to U+00FF).
std::string quoted_character(char c);

}  // namespace vorn::encoding
