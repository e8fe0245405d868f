// Read masks (google.protobuf.FieldMask) built from text or from path lists.
//
// Written here rather than taken from libprotobuf's field-mask utilities,
// which trim, check and convert paths: these keep every non-empty piece
// exactly as given.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <google/protobuf/field_mask.pb.h>

namespace vorn::rpc {

class FieldMaskUtil {
 public:
  // The pieces of `text` between commas, in order, empty pieces dropped,
  // nothing trimmed or checked. "" gives a mask without paths.
  static google::protobuf::FieldMask from_str(std::string_view text);

  // The given paths in order, empty ones skipped.
  static google::protobuf::FieldMask from_paths(std::initializer_list<std::string_view> paths);
  static google::protobuf::FieldMask from_paths(std::span<const std::string_view> paths);
  static google::protobuf::FieldMask from_paths(std::span<const std::string> paths);
};

}  // namespace vorn::rpc
