// Splitting text at a separator character.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vorn::base {

// Every part of `text` between separators, the empty ones included: "a..b"
// split at '.' gives an empty middle part, "a." a final empty one, and ""
// one empty part. The parts view `text`.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace vorn::base
