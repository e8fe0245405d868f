/*
 * Pulls the ErrorInfo, BadRequest and RetryInfo details out of a failed call's google.rpc.Status.
 * Raw status bytes are first decoded strictly, then each Any entry is matched by exact type URL
 * and decoded.
 */
#include "rpc/status_details.h"

namespace vorn::rpc {

// An entry's URL fits at most one of the three kinds, so the first matching branch is the only
// one; any records whether a slot was filled.
std::optional<ErrorDetails> error_details_from_status_details(
    const google::protobuf::RepeatedPtrField<google::protobuf::Any>& details) {
  ErrorDetails out;
  bool any = false;
  for (const auto& entry : details) {
    if (auto info = decode_detail<google::rpc::ErrorInfo>(entry)) {
      out.error_info = std::move(info);
      any = true;
    } else if (auto bad = decode_detail<google::rpc::BadRequest>(entry)) {
      out.bad_request = std::move(bad);
      any = true;
    } else if (auto retry = decode_detail<google::rpc::RetryInfo>(entry)) {
      out.retry_info = std::move(retry);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return out;
}

// A status that does not decode gives nothing, the same as one without known details.
std::optional<ErrorDetails> error_details_from_status_bytes(std::span<const std::uint8_t> bytes) {
  auto status = decode<google::rpc::Status>(bytes);
  if (!status.ok()) return std::nullopt;
  return error_details_from_status_details(status->details());
}

}  // namespace vorn::rpc
