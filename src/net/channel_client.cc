/*
 * Builds the full node's client and sends each call on its channel. create parses the text only to
 * choose TLS; Channel::open parses it again and makes the channel without connecting.
 */
#include "net/channel_client.h"

namespace vorn::net {

base::Result<ChannelClient, Status> ChannelClient::create(std::string_view endpoint_text, std::string_view roots) {
  auto parsed = parse_endpoint(endpoint_text);
  // A parse failure becomes Unknown carrying the parser's text, before any channel exists.
  if (!parsed.ok()) return base::fail(Status(Code::Unknown, parsed.error().message()));
  VORN_TRY(Channel channel, Channel::open(endpoint_text, parsed->https(), ChannelKind::FullNode, roots));
  return ChannelClient(std::move(channel));
}

asio::awaitable<base::Result<UnaryReply, Status>> ChannelClient::unary(std::string path, std::string request) const {
  // Every call takes fresh metadata from the headers interceptor, starting from none.
  Metadata request_metadata = headers_.call({});
  auto result = co_await call_unary(channel_, std::move(path), std::move(request), std::move(request_metadata));
  co_return result;
}

asio::awaitable<base::Result<ReplyStream, Status>> ChannelClient::streaming(std::string path,
                                                                            std::string request) const {
  Metadata request_metadata = headers_.call({});
  auto result = co_await call_streaming(channel_, std::move(path), std::move(request), std::move(request_metadata));
  co_return result;
}

}  // namespace vorn::net
