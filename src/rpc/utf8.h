// Validation of UTF-8 text as protobuf string fields require it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::rpc {

// True when the bytes are well-formed UTF-8: shortest encodings only, no
// surrogate code points, nothing above U+10FFFF.
bool is_valid_utf8(const std::uint8_t* data, std::size_t size);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(const std::uint8_t* data, std::size_t size);

}  // namespace vorn::rpc
