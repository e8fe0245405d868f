// HTTP/2 downloads over libcurl. One process-wide download thread drives every transfer through
// one multi handle; an `HttpClient` is a shared handle on a connection pool of its own. Every
// request speaks HTTP/2 from its first byte (prior knowledge, also on plain-text connections),
// accepts gzip and zstd bodies, follows up to 10 redirects, allows only http and https, trusts
// the compiled-in roots and lets libcurl honour the usual proxy variables.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/tls_roots.h"

namespace vorn::net {

// A complete response: its status and its (decoded) body.
struct HttpResponse {
  std::uint16_t status = 0;
  std::vector<std::uint8_t> body;
};

// A failed exchange. `status` is the status of a final response whose body could not be read
// (0 when no final response arrived: refused connection, TLS failure, time-out before the
// headers, protocol error, a server that does not speak HTTP/2).
struct HttpError {
  std::string text;
  std::uint16_t status = 0;

  const std::string& message() const { return text; }
};

using HttpOutcome = base::Result<HttpResponse, HttpError>;

struct HttpClientOptions {
  // The time-out of a request that does not give its own.
  std::chrono::milliseconds default_timeout{std::chrono::seconds(600)};
  // The most idle connections the pool keeps.
  long max_idle_connections = 10;
  // The roots (PEM) that vouch for HTTPS servers.
  std::shared_ptr<const std::string> roots = shared_root_certificates();
};

// Receives the end of one transfer, exactly once, on the download thread: `error` is
// `asio::error::operation_aborted` for a cancelled transfer and empty otherwise.
class TransferCallback {
 public:
  virtual ~TransferCallback() = default;
  virtual void done(std::error_code error, HttpOutcome outcome) = 0;
};

namespace detail {
struct HttpClientState;

// Hands the end of a transfer to an asio completion handler, on the handler's executor.
template <class Handler, class Executor>
class AsyncGetCompletion final : public TransferCallback {
 public:
  AsyncGetCompletion(Handler handler, asio::executor_work_guard<Executor> work)
      : handler_(std::move(handler)), work_(std::move(work)) {}

  void done(std::error_code error, HttpOutcome outcome) override {
    auto executor = work_.get_executor();
    asio::post(executor,
               [handler = std::move(handler_), work = std::move(work_), error, outcome = std::move(outcome)]() mutable {
                 asio::get_associated_cancellation_slot(handler).clear();
                 work.reset();
                 std::move(handler)(error, std::move(outcome));
               });
  }

 private:
  Handler handler_;
  asio::executor_work_guard<Executor> work_;
};
}  // namespace detail

// Shared handle on one connection pool; copies share it. Thread-safe.
class HttpClient {
 public:
  // Fails with libcurl's text when the pool cannot be made. Starts the download thread
  // (vorn-download) when it is not running: throws runtime::ThreadStartFailure when it cannot
  // be started (the next create tries again).
  static base::Result<HttpClient, std::string> create(HttpClientOptions options = {});

  using TransferId = std::uint64_t;

  // A fresh id for `start_get`.
  static TransferId next_transfer_id();

  // Starts a GET of `url` with the given time-out (covering the whole exchange, from
  // connecting to the end of the body). `done` receives the end of the transfer.
  void start_get(TransferId id, std::string url, std::chrono::milliseconds timeout,
                 std::unique_ptr<TransferCallback> done) const;
  // Stops the transfer (its handle is freed, `done` gets operation_aborted); nothing when it
  // has already ended.
  static void cancel(TransferId id);

  std::chrono::milliseconds default_timeout() const;

  // Awaitable GET with the signature void(std::error_code, HttpOutcome). A cancellation
  // signal of any type stops the transfer and completes with operation_aborted.
  template <class CompletionToken>
  auto async_get(std::string url, std::chrono::milliseconds timeout, CompletionToken&& token) const;

 private:
  explicit HttpClient(std::shared_ptr<detail::HttpClientState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::HttpClientState> state_;
};

template <class CompletionToken>
auto HttpClient::async_get(std::string url, std::chrono::milliseconds timeout, CompletionToken&& token) const {
  auto initiation = [client = *this](auto handler, std::string url, std::chrono::milliseconds timeout) {
    using Handler = decltype(handler);
    auto executor = asio::get_associated_executor(handler);
    using Completion = detail::AsyncGetCompletion<Handler, decltype(executor)>;

    const TransferId id = next_transfer_id();
    // The slot is set before the transfer starts: a signal can only be emitted once this
    // initiation has returned, and then the start is already queued ahead of the cancel.
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([id](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) cancel(id);
      });
    }
    auto done = std::make_unique<Completion>(std::move(handler), asio::make_work_guard(executor));
    client.start_get(id, std::move(url), timeout, std::move(done));
  };
  return asio::async_initiate<CompletionToken, void(std::error_code, HttpOutcome)>(std::move(initiation), token,
                                                                                   std::move(url), timeout);
}

}  // namespace vorn::net
