// A channel to a gRPC server: one HTTP/2 connection shared by every copy,
// opened lazily by the first call (or at once by connect()), closed with the
// last copy. Once a connection attempt has failed, the next call makes a fresh
// one (calls made together share it) instead of waiting out gRPC's backoff: it
// fails at once with the transport's status when the connection is refused,
// and uses the server at once when it is back.
#pragma once

#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/endpoint.h"
#include "net/status.h"
#include "net/tls_roots.h"

namespace vorn::net {

class ChannelCore;

// Both kinds give up resolving the host name after 5 s (with gRPC's c-ares
// resolver, its default): the connection attempt then fails Unavailable.
enum class ChannelKind {
  // The full node: keep-alive pings every 5 s while calls are open (an
  // unanswered one fails the open calls Unavailable after 20 s more), a 5 s
  // connect time-out.
  FullNode,
  // The scoring, administration and faucet services: gRPC's defaults.
  SideService,
};

class Channel {
 public:
  // Parses the endpoint and makes the channel without connecting. A text that
  // does not parse fails with Unknown and the parser's text. An endpoint
  // without a scheme is accepted, but every call on it fails Unavailable.
  // A TLS channel trusts `roots` (PEM; never empty). An endpoint with a
  // scheme starts gRPC's own threads and the completion queue's (vorn-grpc)
  // when they do not run yet: throws runtime::ThreadStartFailure when they
  // cannot be started (the next open tries again). The Result carries only
  // what the endpoint itself makes fail.
  static base::Result<Channel, Status> open(std::string_view endpoint_text, bool tls, ChannelKind kind,
                                            std::string_view roots = root_certificates());

  // Connects now: succeeds once connected, fails Unavailable at once when the
  // connection is refused, or after 20 s when it is never answered.
  asio::awaitable<base::Result<base::Unit, Status>> connect() const;

  const Endpoint& endpoint() const;
  bool uses_tls() const { return tls_; }
  const ChannelCore& core() const { return *core_; }

 private:
  Channel(std::shared_ptr<const ChannelCore> core, bool tls) : core_(std::move(core)), tls_(tls) {}

  std::shared_ptr<const ChannelCore> core_;
  bool tls_ = false;
};

}  // namespace vorn::net
