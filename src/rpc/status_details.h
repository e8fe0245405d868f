// The details of a failed call: google.rpc.Status and the detail messages
// this client understands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/repeated_ptr_field.h>

#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "rpc/decode.h"

namespace vorn::rpc {

// "/" followed by the message's full name, e.g. "/google.rpc.ErrorInfo".
template <class M>
std::string detail_type_url() {
  return "/" + M::descriptor()->full_name();
}

// The entry's value decoded as M when the entry's type URL is exactly
// detail_type_url<M>() (a URL with a host before the slash matches nothing);
// nothing when the URL differs or the value does not decode.
template <class M>
std::optional<M> decode_detail(const google::protobuf::Any& entry) {
  if (entry.type_url() != detail_type_url<M>()) return std::nullopt;
  auto decoded = decode<M>(entry.value());
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded).value();
}

// The three standard details the client keeps from a failed call's status.
struct ErrorDetails {
  std::optional<google::rpc::ErrorInfo> error_info;
  std::optional<google::rpc::BadRequest> bad_request;
  std::optional<google::rpc::RetryInfo> retry_info;
};

// Visits the entries in order; a later entry of a kind replaces an earlier
// one, an entry that does not decode is skipped. Nothing when no slot is filled.
std::optional<ErrorDetails> error_details_from_status_details(
    const google::protobuf::RepeatedPtrField<google::protobuf::Any>& details);

// The detail bytes of a status (a google.rpc.Status message) to details;
// nothing when they do not decode or hold none of the three kinds.
std::optional<ErrorDetails> error_details_from_status_bytes(std::span<const std::uint8_t> bytes);

}  // namespace vorn::rpc
