// Clients of the scoring, administration and faucet services: gRPC framing
// with BCS bodies. Each connects eagerly (a refused service fails at once, an
// unanswered one after 20 s) and runs its calls one at a time, in arrival
// order, under its own mutex. Copies share the connection and the mutex. A
// call arrives when its coroutine first runs, or, for a copy made by
// with_reserved_turn(), when that copy was made: a caller that starts calls on
// other threads reserves on its own thread to keep the order it made them in.
#pragma once

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/channel.h"
#include "net/service_records.h"
#include "net/status.h"
#include "net/tls_roots.h"
#include "runtime/fair_lock.h"

namespace vorn::net {

// The channel and mutex of one side service.
class ServiceConnection {
 public:
  // Opens the channel (TLS when `tls`, trusting `roots`) and connects it now.
  static asio::awaitable<base::Result<ServiceConnection, Status>> connect(std::string endpoint, bool tls,
                                                                          std::string roots);

  const Channel& channel() const { return channel_; }
  runtime::FairLock& mutex() const { return *mutex_; }

  // A copy holding a place in the mutex's queue, taken now (never waits):
  // its first call waits for that place, later ones queue. A place never
  // used is given up (or its turn handed on) with the last copy holding it.
  ServiceConnection with_reserved_turn() const;
  // The mutex for one call: the reserved place when one is still unused.
  asio::awaitable<runtime::FairLock::Guard> lock() const;

 private:
  explicit ServiceConnection(Channel channel)
      : channel_(std::move(channel)), mutex_(std::make_shared<runtime::FairLock>(1)) {}

  Channel channel_;
  std::shared_ptr<runtime::FairLock> mutex_;
  std::shared_ptr<runtime::ReservedTurn> reserved_turn_;
};

// What the three side-service clients share: connecting, the channel, and
// copies that keep a reserved place. `Service` names the client's class; its
// static `tls(endpoint)` says whether the endpoint is reached over TLS, where
// the service must be vouched for by `roots`.
template <class Service>
class ServiceClient {
 public:
  static asio::awaitable<base::Result<Service, Status>> connect(std::string endpoint,
                                                                std::string roots = std::string(root_certificates()));

  const Channel& channel() const { return connection_.channel(); }
  // A copy whose first call keeps the place reserved now (see ServiceConnection).
  Service with_reserved_turn() const { return Service(connection_.with_reserved_turn()); }

 protected:
  explicit ServiceClient(ServiceConnection connection) : connection_(std::move(connection)) {}
  ServiceConnection connection_;
};

// "/scoring.Scoring/Score" and "/scoring.Scoring/Health"; no TLS.
class ScoringClient : public ServiceClient<ScoringClient> {
 public:
  asio::awaitable<base::Result<ScoreResponse, Status>> score(ScoreRequest request) const;
  asio::awaitable<base::Result<HealthResponse, Status>> health(HealthRequest request = {}) const;

 private:
  friend class ServiceClient<ScoringClient>;
  static bool tls(const std::string&) { return false; }
  explicit ScoringClient(ServiceConnection connection) : ServiceClient(std::move(connection)) {}
};

// "/admin.Admin/AdvanceEpoch"; no TLS.
class AdminClient : public ServiceClient<AdminClient> {
 public:
  asio::awaitable<base::Result<AdvanceEpochResponse, Status>> advance_epoch(AdvanceEpochRequest request = {}) const;

 private:
  friend class ServiceClient<AdminClient>;
  static bool tls(const std::string&) { return false; }
  explicit AdminClient(ServiceConnection connection) : ServiceClient(std::move(connection)) {}
};

// "/faucet.Faucet/RequestGas"; TLS only when the endpoint begins with exactly
// "https://" (lower case).
class FaucetClient : public ServiceClient<FaucetClient> {
 public:
  asio::awaitable<base::Result<GasResponse, Status>> request_gas(GasRequest request) const;

 private:
  friend class ServiceClient<FaucetClient>;
  static bool tls(const std::string& endpoint) { return endpoint.starts_with("https://"); }
  explicit FaucetClient(ServiceConnection connection) : ServiceClient(std::move(connection)) {}
};

}  // namespace vorn::net
