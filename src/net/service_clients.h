// Clients of the scoring, administration and faucet services: gRPC framing
// with BCS bodies. Each connects eagerly (a refused service fails at once, an
// unanswered one after 20 s) and runs its calls one at a time, in arrival
// order, under its own mutex. Copies share the connection and the mutex.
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

 private:
  explicit ServiceConnection(Channel channel)
      : channel_(std::move(channel)), mutex_(std::make_shared<runtime::FairLock>(1)) {}

  Channel channel_;
  std::shared_ptr<runtime::FairLock> mutex_;
};

// "/scoring.Scoring/Score" and "/scoring.Scoring/Health"; no TLS.
class ScoringClient {
 public:
  static asio::awaitable<base::Result<ScoringClient, Status>> connect(std::string endpoint);

  asio::awaitable<base::Result<ScoreResponse, Status>> score(ScoreRequest request) const;
  asio::awaitable<base::Result<HealthResponse, Status>> health(HealthRequest request = {}) const;

  const Channel& channel() const { return connection_.channel(); }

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

 private:
  explicit FaucetClient(ServiceConnection connection) : connection_(std::move(connection)) {}
  ServiceConnection connection_;
};

}  // namespace vorn::net
