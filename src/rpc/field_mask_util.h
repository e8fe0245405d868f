// Read masks (google.protobuf.FieldMask) built from text or from path lists.
//
// Written here rather than taken from libprotobuf's field-mask utilities,
// which trim, check and convert paths. Both readings of text split it at
// every comma, in order; they differ in what they do with each piece.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <google/protobuf/field_mask.pb.h>

namespace vorn::rpc {

class FieldMaskUtil {
 public:
  // The fixed texts of this client: every non-empty piece exactly as
  // written, nothing trimmed or checked. "" gives a mask without paths.
  static google::protobuf::FieldMask from_str(std::string_view text);

  // A caller's text: every piece trimmed of leading and trailing Unicode
  // White_Space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+2000..U+200A,
  // U+3000 and the others of that property; the separators U+001C..U+001F
  // are not white space, nor is ill-formed UTF-8), empty pieces kept:
  // " id , status " gives id and status, "id,,status" gives id, "" and
  // status, and "" gives one empty path.
  static google::protobuf::FieldMask from_caller_text(std::string_view text);

  // The given paths in order, empty ones skipped.
  static google::protobuf::FieldMask from_paths(std::initializer_list<std::string_view> paths);
  static google::protobuf::FieldMask from_paths(std::span<const std::string_view> paths);
  static google::protobuf::FieldMask from_paths(std::span<const std::string> paths);
};

}  // namespace vorn::rpc
