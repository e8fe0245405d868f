// The error value of a failed call: its code, its message and the standard
// details decoded from the status's detail bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/status.h"
#include "rpc/status_details.h"

namespace vorn::net {

class RpcError {
 public:
  // Never fails: detail bytes that do not decode are dropped.
  static RpcError from(const Status& status);

  Code code() const { return code_; }
  // The status message; nothing when it was empty.
  const std::optional<std::string>& status_message() const { return status_message_; }
  // The decoded details, when the detail bytes held at least one of the three.
  const rpc::ErrorDetails* details() const { return details_.get(); }

  // The code's description, then ": " and the message when there is one.
  std::string message() const;

 private:
  Code code_ = Code::Unknown;
  std::optional<std::string> status_message_;
  std::shared_ptr<const rpc::ErrorDetails> details_;
};

}  // namespace vorn::net
