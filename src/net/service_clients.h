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
#include "runtime/fair_lock.h"

namespace vorn::net {

// The channel and mutex of one side service.
class ServiceConnection {
 public:
  // Opens the channel (TLS when `tls`) and connects it now.
  static asio::awaitable<base::Result<ServiceConnection, Status>> connect(std::string endpoint,
                                                                         bool tls);

  const Channel& channel() const { return channel_; }
  runtime::FairLock& mutex() const { return *mutex_; }

  // A copy holding a place in the mutex's queue, taken now (never waits):
  // its first call waits for that place, later ones queue. A place never
  // used is given up (or its turn handed on) with the last copy holding it.
  ServiceConnection with_reserved_turn() const;
  // The mutex for one call: the reserved place when one is still unused.
  asio::awaitable<runtime::FairLock::Guard> lock() const;

 private:
  class ReservedTurn;

  explicit ServiceConnection(Channel channel)
      : channel_(std::move(channel)), mutex_(std::make_shared<runtime::FairLock>(1)) {}

  Channel channel_;
  std::shared_ptr<runtime::FairLock> mutex_;
  std::shared_ptr<ReservedTurn> reserved_turn_;  // declared last: dropped before the mutex
};

// "/scoring.Scoring/Score" and "/scoring.Scoring/Health"; no TLS.
class ScoringClient {
 public:
  static asio::awaitable<base::Result<ScoringClient, Status>> connect(std::string endpoint);

  asio::awaitable<base::Result<ScoreResponse, Status>> score(ScoreRequest request) const;
  asio::awaitable<base::Result<HealthResponse, Status>> health(HealthRequest request = {}) const;

  const Channel& channel() const { return connection_.channel(); }
  // A copy whose first call keeps the place reserved now (see ServiceConnection).
  ScoringClient with_reserved_turn() const { return ScoringClient(connection_.with_reserved_turn()); }

 private:
  explicit ScoringClient(ServiceConnection connection) : connection_(std::move(connection)) {}
  ServiceConnection connection_;
};

// "/admin.Admin/AdvanceEpoch"; no TLS.
class AdminClient {
 public:
  static asio::awaitable<base::Result<AdminClient, Status>> connect(std::string endpoint);

  asio::awaitable<base::Result<AdvanceEpochResponse, Status>> advance_epoch(
      AdvanceEpochRequest request = {}) const;

  const Channel& channel() const { return connection_.channel(); }
  AdminClient with_reserved_turn() const { return AdminClient(connection_.with_reserved_turn()); }

 private:
  explicit AdminClient(ServiceConnection connection) : connection_(std::move(connection)) {}
  ServiceConnection connection_;
};

// "/faucet.Faucet/RequestGas"; TLS only when the endpoint begins with exactly
// "https://" (lower case).
class FaucetClient {
 public:
  static asio::awaitable<base::Result<FaucetClient, Status>> connect(std::string endpoint);

  asio::awaitable<base::Result<GasResponse, Status>> request_gas(GasRequest request) const;

  const Channel& channel() const { return connection_.channel(); }
  FaucetClient with_reserved_turn() const { return FaucetClient(connection_.with_reserved_turn()); }

 private:
  explicit FaucetClient(ServiceConnection connection) : connection_(std::move(connection)) {}
  ServiceConnection connection_;
};

}  // namespace vorn::net
