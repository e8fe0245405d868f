/*
 * Implements the side-service clients. Each call encodes its request record, waits its turn on the
 * connection's fair lock, runs one unary call, then decodes the reply record. ServiceConnection
 * pairs a channel with a shared FairLock. A copy made by with_reserved_turn() also holds a
 * ReservedTurn taken when the copy is made, and lock() uses that turn when it is present.
 * ServiceClient<Service>::connect picks TLS through the client's static tls(). It is explicitly
 * instantiated for the three clients, whose methods only name their method path and reply type.
 */
#include "net/service_clients.h"

#include "net/bcs_codec.h"
#include "net/call.h"

namespace vorn::net {
namespace {

// One call: the request's body, the reply's record. A reply without a record
// fails Internal "Missing response message."; one that does not read fails
// Internal with the reader's text and the reply head, before the trailers'
// status counts.
template <class Reply, class Request>
asio::awaitable<base::Result<Reply, Status>> call_service(const ServiceConnection& connection, std::string path,
                                                          const Request& request) {
  // An encoding failure returns before the lock is taken, so it never holds up queued calls.
  base::Result<std::string, Status> body = encode_body(request);
  if (!body.ok()) {
    base::Result<Reply, Status> failed = base::fail(std::move(body).error());
    co_return failed;
  }
  auto guard = co_await connection.lock();
  auto reply = co_await call_unary(connection.channel(), std::move(path), std::move(body).value());
  // The lock is held only for the call itself: decoding runs after release, while the next queued
  // call may already start.
  guard.release();
  if (!reply.ok()) {
    base::Result<Reply, Status> failed = base::fail(std::move(reply).error());
    co_return failed;
  }
  // Decoding is checked first, so an unreadable body is reported ahead of the trailers' failure. A
  // body with no record and no failure keeps the default Internal "Missing response message." set
  // on the next line.
  base::Result<std::optional<Reply>, Status> decoded = decode_body<Reply>(reply->message);
  base::Result<Reply, Status> result = base::fail(Status(Code::Internal, "Missing response message."));
  if (!decoded.ok()) {
    result = base::fail(decode_failure(*reply, std::move(decoded).error()));
  } else if (reply->failure) {
    result = base::fail(std::move(*reply->failure));
  } else if (decoded->has_value()) {
    result = std::move(**decoded);
  }
  co_return result;
}

}  // namespace

ServiceConnection ServiceConnection::with_reserved_turn() const {
  ServiceConnection copy = *this;
  // Only the copy gets the reservation; *this and copies made from it earlier keep locking mutex_
  // directly.
  copy.reserved_turn_ = std::make_shared<runtime::ReservedTurn>(mutex_, 1);
  return copy;
}

asio::awaitable<runtime::FairLock::Guard> ServiceConnection::lock() const {
  // Every call on a reserved copy goes through reserved_turn_, never straight to mutex_.
  if (reserved_turn_) co_return co_await reserved_turn_->lock(1);
  co_return co_await mutex_->lock();
}

asio::awaitable<base::Result<ServiceConnection, Status>> ServiceConnection::connect(std::string endpoint, bool tls,
                                                                                    std::string roots) {
  auto channel = Channel::open(endpoint, tls, ChannelKind::SideService, roots);
  if (!channel.ok()) {
    base::Result<ServiceConnection, Status> failed = base::fail(std::move(channel).error());
    co_return failed;
  }
  // The channel connects before a ServiceConnection exists, so an unreachable endpoint fails
  // connect() itself rather than the first call.
  auto connected = co_await channel->connect();
  if (!connected.ok()) {
    base::Result<ServiceConnection, Status> failed = base::fail(std::move(connected).error());
    co_return failed;
  }
  base::Result<ServiceConnection, Status> result = ServiceConnection(std::move(channel).value());
  co_return result;
}

template <class Service>
asio::awaitable<base::Result<Service, Status>> ServiceClient<Service>::connect(std::string endpoint,
                                                                               std::string roots) {
  // Decided before endpoint is moved into ServiceConnection::connect.
  bool tls = Service::tls(endpoint);
  auto connection = co_await ServiceConnection::connect(std::move(endpoint), tls, std::move(roots));
  if (!connection.ok()) {
    base::Result<Service, Status> failed = base::fail(std::move(connection).error());
    co_return failed;
  }
  base::Result<Service, Status> result = Service(std::move(connection).value());
  co_return result;
}

// ServiceClient::connect is defined in this file, so these lines are the instantiations the three
// clients link against. A new client class needs its own line here.
template class ServiceClient<ScoringClient>;
template class ServiceClient<AdminClient>;
template class ServiceClient<FaucetClient>;

asio::awaitable<base::Result<ScoreResponse, Status>> ScoringClient::score(ScoreRequest request) const {
  // Each client method only fixes the path and reply type; locking, encoding and decoding happen
  // in call_service.
  co_return co_await call_service<ScoreResponse>(connection_, "/scoring.Scoring/Score", request);
}

asio::awaitable<base::Result<HealthResponse, Status>> ScoringClient::health(HealthRequest request) const {
  co_return co_await call_service<HealthResponse>(connection_, "/scoring.Scoring/Health", request);
}

asio::awaitable<base::Result<AdvanceEpochResponse, Status>> AdminClient::advance_epoch(
    AdvanceEpochRequest request) const {
  co_return co_await call_service<AdvanceEpochResponse>(connection_, "/admin.Admin/AdvanceEpoch", request);
}

asio::awaitable<base::Result<GasResponse, Status>> FaucetClient::request_gas(GasRequest request) const {
  co_return co_await call_service<GasResponse>(connection_, "/faucet.Faucet/RequestGas", request);
}

}  // namespace vorn::net
