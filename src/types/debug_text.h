// Pieces of the debug text that several codecs share.
#pragma once

#include <string>
#include <string_view>

namespace vorn::types {

// Debug text of a string: double quotes and the usual escapes.
void debug_quoted(std::string& out, std::string_view s);
// Debug text of a float or double: the shortest exact text, "1.0" for whole numbers,
// "NaN", "inf", "-inf".
template <class F>
void debug_float(std::string& out, F v);

}  // namespace vorn::types
