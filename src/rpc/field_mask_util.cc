#include "rpc/field_mask_util.h"

namespace vorn::rpc {
namespace {

template <class Range>
google::protobuf::FieldMask mask_of(const Range& paths) {
  google::protobuf::FieldMask mask;
  for (const auto& path : paths) {
    if (!std::string_view(path).empty()) mask.add_paths(std::string(path));
  }
  return mask;
}

}  // namespace

google::protobuf::FieldMask FieldMaskUtil::from_str(std::string_view text) {
  google::protobuf::FieldMask mask;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > start) mask.add_paths(std::string(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return mask;
}

google::protobuf::FieldMask FieldMaskUtil::from_paths(
    std::initializer_list<std::string_view> paths) {
  return mask_of(paths);
}

google::protobuf::FieldMask FieldMaskUtil::from_paths(std::span<const std::string_view> paths) {
  return mask_of(paths);
}

google::protobuf::FieldMask FieldMaskUtil::from_paths(std::span<const std::string> paths) {
  return mask_of(paths);
}

}  // namespace vorn::rpc
