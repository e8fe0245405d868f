// Read masks of the target listings, given by the caller as one text of
// comma-separated paths.
#pragma once

#include <string_view>

#include <google/protobuf/field_mask.pb.h>

namespace vorn::python {

// The paths a target listing reads when the caller names none.
inline constexpr std::string_view kDefaultTargetReadMask =
    "id,status,generation_epoch,reward_pool,embedding,model_ids,distance_threshold,submitter,winning_model_id,"
    "bond_amount";

// The text without its leading and trailing Unicode White_Space characters
// (U+0009..U+000D, U+0020, U+0085, U+00A0, U+2000..U+200A, U+3000 and the
// others of that property). The separators U+001C..U+001F are not white
// space and stay. Ill-formed UTF-8 is never white space.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between commas, in order, each trimmed of white space,
// empty pieces kept: " id , status " gives id and status, "id,,status" gives
// id, "" and status, and "" gives one empty path.
google::protobuf::FieldMask read_mask_from_text(std::string_view text);

}  // namespace vorn::python
