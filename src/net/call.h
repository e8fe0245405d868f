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
#include <utility>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/channel.h"
#include "net/status.h"

namespace vorn::net {

// A reply that carried a first message. The caller decodes the message
// before it looks at how the reply ended: a message that does not decode
// fails the call with the decoder's status and the reply head as metadata
// (decode_failure), whatever the trailers say; only a message that decodes
// lets `failure`, the status the trailers ended the reply with, fail it.
struct UnaryReply {
  std::string message;                 // the reply's first message
  Metadata head = {};                  // the reply head
  Metadata trailers = {};              // the trailers (the status details not among them)
  std::optional<Status> failure = {};  // the reply's failure status, when it ended in one

  // The reply head, then the trailers.
  Metadata metadata() const {
    Metadata all = head;
    all.merge(trailers);
    return all;
  }
};

// The status of a first message that does not decode: `status` with the
// reply head as its metadata.
inline Status decode_failure(const UnaryReply& reply, Status status) {
  return std::move(status).with_metadata(reply.head);
}

// One request, one reply message. Further messages are read and dropped. A
// reply that fails before its first message fails here with its status (a
// reply over 4 MiB with OutOfRange); a reply that ends successfully without a
// message fails Internal "Missing response message."; a reply that ends in a
// failure after its first message returns that message with the failure (see
// UnaryReply). A status from the server is passed on as it came.
asio::awaitable<base::Result<UnaryReply, Status>> call_unary(const Channel& channel, std::string path,
                                                             std::string request, Metadata request_metadata = {});

class StreamState;

// The messages of a server-streaming reply, in order.
class ReplyStream {
 public:
  explicit ReplyStream(std::shared_ptr<StreamState> state);
  ReplyStream(ReplyStream&&) noexcept;
  ReplyStream& operator=(ReplyStream&&) noexcept;
  ~ReplyStream();  // cancels the call if it is still open

  // The reply head.
  const Metadata& metadata() const { return head_; }

  // The next message; nothing once the server ended the stream successfully;
  // the server's (or the transport's) status when it failed.
  asio::awaitable<base::Result<std::optional<std::string>, Status>> next();

 private:
  std::shared_ptr<StreamState> state_;
  Metadata head_;
};

// Opens a server-streaming call: returns once the reply head has arrived, or
// the status when the call failed before it.
asio::awaitable<base::Result<ReplyStream, Status>> call_streaming(const Channel& channel, std::string path,
                                                                  std::string request, Metadata request_metadata = {});

}  // namespace vorn::net
