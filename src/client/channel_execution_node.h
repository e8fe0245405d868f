// The execution road's view of the full node over a channel client: the
// checkpoint subscription and the ExecuteTransaction call.
#pragma once

#include <memory>
#include <string>

#include "client/execute_and_wait.h"
#include "net/channel_client.h"

namespace vorn::client {

class ChannelExecutionNode final : public ExecutionNode {
 public:
  // Works on its own copy of the channel client (sharing the connection).
  explicit ChannelExecutionNode(net::ChannelClient channel) : channel_(std::move(channel)) {}

  asio::awaitable<base::Result<std::unique_ptr<CheckpointFeed>, net::Status>> subscribe_checkpoints(
      std::string request) override;
  asio::awaitable<Reply<CallReply>> execute_transaction(std::string request) override;

 private:
  net::ChannelClient channel_;
};

}  // namespace vorn::client
