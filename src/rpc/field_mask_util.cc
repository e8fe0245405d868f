#include "rpc/field_mask_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/split.h"
#include "base/utf8.h"

namespace vorn::rpc {
namespace {

// The paths in order, empty ones skipped.
template <class Range>
google::protobuf::FieldMask mask_of(const Range& paths) {
  google::protobuf::FieldMask mask;
  for (const auto& path : paths) {
    if (!std::string_view(path).empty()) mask.add_paths(std::string(path));
  }
  return mask;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// ICU's stepping macros take 32-bit offsets; each backward step looks at no
// more than one code point, so it is given a window of at most four bytes and
// texts of any length are walked safely.
constexpr std::size_t kWindow = U8_MAX_LENGTH;

// Length of the white space at the start of `text`, in bytes.
std::size_t leading_white_space(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const base::Utf8Step step = base::next_utf8(text, offset);
    if (!is_white_space(step.code_point)) break;
    offset += step.length;
  }
  return offset;
}

// Length of `text` without the white space at its end, in bytes.
std::size_t without_trailing_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t window = std::min(kWindow, end);
    auto back = static_cast<std::int32_t>(window);
    UChar32 c = 0;
    U8_PREV(bytes + (end - window), 0, back, c);
    if (!is_white_space(c)) break;
    end -= window - static_cast<std::size_t>(back);
  }
  return end;
}

std::string_view trim_white_space(std::string_view text) {
  text.remove_prefix(leading_white_space(text));
  text.remove_suffix(text.size() - without_trailing_white_space(text));
  return text;
}

}  // namespace

google::protobuf::FieldMask FieldMaskUtil::from_str(std::string_view text) { return mask_of(base::split(text, ',')); }

google::protobuf::FieldMask FieldMaskUtil::from_caller_text(std::string_view text) {
  google::protobuf::FieldMask mask;
  for (std::string_view piece : base::split(text, ',')) mask.add_paths(std::string(trim_white_space(piece)));
  return mask;
}

google::protobuf::FieldMask FieldMaskUtil::from_paths(std::initializer_list<std::string_view> paths) {
  return mask_of(paths);
}

google::protobuf::FieldMask FieldMaskUtil::from_paths(std::span<const std::string_view> paths) {
  return mask_of(paths);
}

google::protobuf::FieldMask FieldMaskUtil::from_paths(std::span<const std::string> paths) { return mask_of(paths); }

}  // namespace vorn::rpc
