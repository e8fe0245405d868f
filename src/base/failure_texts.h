// Fixed failure texts that several layers report alike: malformed key,
// signature or digest bytes, and input shorter than a format needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::base {

inline constexpr std::string_view kInvalidValue = "Invalid value was given to the function";
inline constexpr std::string_view kInvalidSignature = "Invalid signature was given to the function";

// "Expected input of length at least {}" with `min_length` in the placeholder.
inline std::string input_too_short_message(size_t min_length) {
  return "Expected input of length at least " + std::to_string(min_length);
}

}  // namespace vorn::base
