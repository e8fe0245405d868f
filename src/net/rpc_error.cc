/*
 * Builds an RpcError from a Status and formats its text.
 */
#include "net/rpc_error.h"

namespace vorn::net {

RpcError RpcError::from(const Status& status) {
  RpcError error;
  error.code_ = status.code();
  // An empty status message stays nullopt, so message() then adds no ": " suffix.
  if (!status.status_message().empty()) error.status_message_ = status.status_message();
  if (!status.details().empty()) {
    // Detail bytes that fail to decode leave details_ null.
    if (auto details = rpc::error_details_from_status_bytes(status.details())) {
      error.details_ = std::make_shared<const rpc::ErrorDetails>(std::move(*details));
    }
  }
  return error;
}

std::string RpcError::message() const {
  std::string out(code_description(code_));
  if (status_message_) {
    out += ": ";
    out += *status_message_;
  }
  return out;
}

}  // namespace vorn::net
