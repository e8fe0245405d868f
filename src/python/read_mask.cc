/*
 * Turns comma-separated text into a protobuf FieldMask, trimming Unicode white space around each
 * piece. Trimming decodes UTF-8 with ICU's U8_NEXT and U8_PREV and tests the White_Space property,
 * stepping inward from each end until a code point that is not white space.
 */
#include "python/read_mask.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorn::python {
namespace {

// U8_NEXT and U8_PREV yield a negative value for an ill-formed sequence, so bad bytes count as
// text and end the trim.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Length of the white space at the start of `text`, in bytes.
std::size_t leading_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    std::int32_t next = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (!is_white_space(c)) break;
    offset = next;
  }
  return static_cast<std::size_t>(offset);
}

// Length of `text` without the white space at its end, in bytes.
std::size_t without_trailing_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, 0, previous, c);
    if (!is_white_space(c)) break;
    end = previous;
  }
  return static_cast<std::size_t>(end);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  text.remove_prefix(leading_white_space(text));
  // After the prefix is removed, text that was all white space is empty, and the suffix step
  // removes nothing.
  text.remove_suffix(text.size() - without_trailing_white_space(text));
  return text;
}

// "a, b ,c" gives the paths "a", "b" and "c"; empty text gives one empty path, and "a,,b" or a
// trailing comma gives an empty path as well.
google::protobuf::FieldMask read_mask_from_text(std::string_view text) {
  google::protobuf::FieldMask mask;
  for (;;) {
    std::size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    std::string_view trimmed = trim_white_space(piece);
    mask.add_paths(std::string(trimmed));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return mask;
}

}  // namespace vorn::python
