// Inside the network layer only: the gRPC channel behind a Channel, and the
// waits on its connectivity state.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <grpcpp/channel.h>

#include "net/endpoint.h"
#include "net/status.h"

namespace vorn::net {

struct ChannelCore {
  Endpoint endpoint;
  // Null for an endpoint without a scheme: no connection can be made, and
  // every call fails with `unusable`.
  std::shared_ptr<grpc::Channel> channel;
  std::optional<Status> unusable;
};

// Waits until the channel leaves `last` or `limit` passes; true when the
// state changed. Cancellable; never blocks a runtime worker.
asio::awaitable<bool> await_state_change(std::shared_ptr<grpc::Channel> channel,
                                         grpc_connectivity_state last,
                                         std::chrono::milliseconds limit);

// After a failed connection gRPC backs off and fails calls at once for a while,
// even when the server is back: start a fresh attempt and give it one state
// change (at most 5 s) before the call.
asio::awaitable<void> prepare_for_call(const ChannelCore& core);

}  // namespace vorn::net
