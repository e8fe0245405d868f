// One unary call of the full node with a protobuf request and a decoded
// reply message.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "client/execute_and_wait.h"
#include "net/status.h"
#include "rpc/decode.h"

namespace vorn::client {

template <class ReplyMessage>
struct DecodedReply {
  ReplyMessage message;
  net::Metadata metadata;
};

// `call(path, request bytes)` gives the reply (a RawReply) or a status. The
// reply is decoded strictly; one that does not decode fails Internal with the
// decoder's text and the reply head, whatever the trailers say; one that
// decodes fails with the reply's own failure, if it ended in one.
template <class ReplyMessage, class Call, class Request>
asio::awaitable<base::Result<DecodedReply<ReplyMessage>, net::Status>> unary_message(const Call& call,
                                                                                    std::string_view path,
                                                                                    Request request) {
  base::Result<RawReply, net::Status> reply = co_await call(path, rpc::encode(request));
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  auto decoded = rpc::decode<ReplyMessage>(reply->message);
  if (!decoded.ok()) {
    co_return base::fail(net::decode_failure(*reply, net::Status(net::Code::Internal, decoded.error().message())));
  }
  if (reply->failure) co_return base::fail(std::move(*reply->failure));
  co_return DecodedReply<ReplyMessage>{std::move(decoded).value(), reply->metadata()};
}

}  // namespace vorn::client
