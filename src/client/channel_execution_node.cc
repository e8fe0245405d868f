/*
 * Adapts the channel client to the ExecutionNode interface. The checkpoint subscription opens a
 * streaming call and wraps its reply stream in a feed. ExecuteTransaction is a plain unary call
 * that carries the encoded request.
 */
#include "client/channel_execution_node.h"

#include <utility>

#include "rpc/methods.h"

namespace vorn::client {
namespace {

class StreamFeed final : public CheckpointFeed {
 public:
  explicit StreamFeed(net::ReplyStream stream) : stream_(std::move(stream)) {}
  // Hands back whatever one read of the reply stream yields, whether a message, the end or a
  // failure.
  asio::awaitable<Item> next() override { co_return co_await stream_.next(); }

 private:
  net::ReplyStream stream_;  // dropping it cancels the subscription
};

}  // namespace

asio::awaitable<base::Result<std::unique_ptr<CheckpointFeed>, net::Status>> ChannelExecutionNode::subscribe_checkpoints(
    std::string request) {
  auto opened = co_await channel_.streaming(std::string(rpc::methods::kSubscribeCheckpoints), std::move(request));
  // A stream that failed to open gives its status, and no feed is made.
  if (!opened.ok()) co_return base::fail(std::move(opened).error());
  co_return std::unique_ptr<CheckpointFeed>(new StreamFeed(std::move(opened).value()));
}

asio::awaitable<Reply<CallReply>> ChannelExecutionNode::execute_transaction(std::string request) {
  co_return co_await channel_.unary(std::string(rpc::methods::kExecuteTransaction), std::move(request));
}

}  // namespace vorn::client
