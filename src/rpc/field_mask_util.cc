#include "rpc/field_mask_util.h"

#include "base/split.h"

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
  for (std::string_view path : base::split(text, ',')) {
    if (!path.empty()) mask.add_paths(std::string(path));
  }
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
