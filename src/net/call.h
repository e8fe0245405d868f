// The one call primitive: a request of raw bytes to a method path, and the
// reply's messages, metadata and status. Serving unary and server-streaming
// methods alike; the caller encodes requests and decodes replies.
//
// Calls have no deadline and are never retried. Cancelling the operation that
// awaits a call cancels the call on the wire, waits until gRPC has let go of
// it, and then throws asio's operation_aborted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/channel.h"
#include "net/status.h"

namespace vorn::net {

struct UnaryReply {
  std::string message;  // the reply's first message
  Metadata metadata;    // the reply head, then the trailers
};

// One request, one reply message. Further messages are read and dropped; a
// reply that ends successfully without a message fails Internal "Missing
// response message."; a reply over 4 MiB fails OutOfRange; a status from the
// server is returned as it came.
asio::awaitable<base::Result<UnaryReply, Status>> call_unary(const Channel& channel,
                                                             std::string path,
                                                             std::string request,
                                                             Metadata request_metadata = {});

class CallState;

// The messages of a server-streaming reply, in order.
class ReplyStream {
 public:
  explicit ReplyStream(std::shared_ptr<CallState> state);
  ReplyStream(ReplyStream&&) noexcept;
  ReplyStream& operator=(ReplyStream&&) noexcept;
  ~ReplyStream();  // cancels the call if it is still open

  // The reply head.
  const Metadata& metadata() const { return head_; }

  // The next message; nothing once the server ended the stream successfully;
  // the server's (or the transport's) status when it failed.
  asio::awaitable<base::Result<std::optional<std::string>, Status>> next();

 private:
  std::shared_ptr<CallState> state_;
  Metadata head_;
};

// Opens a server-streaming call: returns once the reply head has arrived, or
// the status when the call failed before it.
asio::awaitable<base::Result<ReplyStream, Status>> call_streaming(const Channel& channel,
                                                                  std::string path,
                                                                  std::string request,
                                                                  Metadata request_metadata = {});

}  // namespace vorn::net
