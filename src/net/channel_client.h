// The full node's channel client: a lazily connected channel with the
// full-node settings, TLS for an https scheme in any letter case, and the
// headers interceptor. Copies share one connection; the last copy closes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/call.h"
#include "net/channel.h"
#include "net/endpoint.h"
#include "net/headers_interceptor.h"
#include "net/status.h"

namespace vorn::net {

class ChannelClient {
 public:
  // Never connects. A text that is not an endpoint fails with Unknown and the
  // parser's text. Over TLS the node must be vouched for by `roots`.
  static base::Result<ChannelClient, Status> create(std::string_view endpoint_text,
                                                    std::string_view roots = root_certificates());

  const Endpoint& endpoint() const { return channel_.endpoint(); }
  const Channel& channel() const { return channel_; }
  const HeadersInterceptor& headers() const { return headers_; }
  bool uses_tls() const { return channel_.uses_tls(); }

  // One of the full node's unary methods, by path ("/vorn.rpc.LedgerService/GetEpoch").
  asio::awaitable<base::Result<UnaryReply, Status>> unary(std::string path, std::string request) const;
  // The full node's streaming method.
  asio::awaitable<base::Result<ReplyStream, Status>> streaming(std::string path, std::string request) const;

 private:
  explicit ChannelClient(Channel channel) : channel_(std::move(channel)) {}

  Channel channel_;
  HeadersInterceptor headers_;
};

}  // namespace vorn::net
