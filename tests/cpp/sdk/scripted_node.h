// What the tests of the SDK client over a scripted node (no network) share: the
// scripted unary calls, the scripted execution side, the fixture that builds a
// client over both, and the operations the tests start (with sdk_records.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "runtime/operation.h"
#include "sdk/vorn_client.h"
#include "sdk_records.h"

namespace vorn::sdk::testing {

// ---- a scripted node -------------------------------------------------------------------

struct Scripted {
  std::chrono::milliseconds delay{0};
  base::Result<client::CallReply, net::Status> reply = client::CallReply{"", {}};
};

class FakeCalls : public std::enable_shared_from_this<FakeCalls> {
 public:
  struct Entry {
    std::string path;
    std::string request;
    bool finished = false;
    bool cancelled = false;
  };

  void script(std::string path, Scripted scripted) {
    std::lock_guard lock(mutex_);
    scripts_[path].push_back(std::move(scripted));
  }
  void always(std::string path, Scripted scripted) {
    std::lock_guard lock(mutex_);
    defaults_[path] = std::move(scripted);
  }

  NodeCall call() {
    return [self = shared_from_this()](std::string_view path, std::string request) {
      return self->handle(std::string(path), std::move(request));
    };
  }

  std::vector<Entry> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int in_flight() const { return in_flight_.load(); }
  int most_in_flight() const { return most_in_flight_.load(); }

 private:
  asio::awaitable<base::Result<client::CallReply, net::Status>> handle(std::string path, std::string request);

  std::mutex mutex_;
  std::map<std::string, std::deque<Scripted>> scripts_;
  std::map<std::string, Scripted> defaults_;
  std::vector<Entry> log_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> most_in_flight_{0};
};

// The execution side: a subscription that lists the submitted digest (or
// never does), and a submission that answers with effects (or never does).
struct ExecutionScript {
  bool list_digest = true;
  bool answer = true;
  bool success = true;
};

struct ExecutionCounters {
  std::atomic<int> feeds_alive{0};
  std::atomic<int> submissions{0};
  std::atomic<int> feeds_opened{0};
};

// An ExecuteTransactionResponse for `digest`, its effects a success or an
// InsufficientGas failure, as bytes.
std::string effects_reply(const std::string& digest, bool success);

// ---- records -------------------------------------------------------------------------------

// A coin of `balance` owned by `owner`, its id filled with `id`.
types::Object coin(std::uint8_t id, std::uint64_t balance, const types::VornAddress& owner);
// A ListOwnedObjectsResponse with `objects` and the next page's token, if any, as bytes.
std::string page(const std::vector<types::Object>& objects, std::optional<std::string> token);
std::string service_info(std::optional<std::string> server, std::optional<std::string> chain = std::nullopt);
// The page size of a ListTargetsRequest (0 when it does not decode).
std::uint32_t page_size_of(const std::string& request);

// ---- operations ----------------------------------------------------------------------------

using TargetsResult = base::Result<types::TargetPage, net::Status>;
using DataResult = base::Result<types::TransactionData, Error>;

asio::awaitable<TargetsResult> targets_page(VornClient client, std::uint32_t page_size);
// Builds the data of a commission-rate change for `sender`, with `gas` or the gas the client chooses.
std::function<asio::awaitable<DataResult>(VornClient)> build_data(types::VornAddress sender,
                                                                  std::optional<types::ObjectRef> gas);

// ---- the fixture ---------------------------------------------------------------------------

class SdkClient : public ::testing::Test {
 protected:
  SdkClient() { reset({}); }

  void reset(ExecutionScript execution);

  // A client of the same node and lock whose executions wait at most `limit`
  // for their checkpoint.
  VornClient within(Clock::duration limit);

  // An operation's outcome to come: get() waits at most 20 s, then fails the
  // test instead of hanging it.
  template <class T>
  struct Pending {
    std::future<T> future;
    std::future_status wait_for(std::chrono::milliseconds limit) const { return future.wait_for(limit); }
    T get() {
      if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        throw std::runtime_error("the operation did not end");
      }
      return future.get();
    }
  };
  template <class T>
  using Started = std::pair<std::shared_ptr<runtime::Operation>, Pending<runtime::Outcome<T>>>;

  // Starts `body(client)` as an operation; its outcome arrives in the future.
  template <class T, class Body>
  Started<T> start(Body body) {
    return start_with<T>(*client_, std::move(body));
  }

  // The same on a given copy of the client.
  template <class T, class Body>
  Started<T> start_with(VornClient client, Body body) {
    auto done = std::make_shared<std::promise<runtime::Outcome<T>>>();
    auto future = done->get_future();
    auto op = runtime::spawn([client, body]() -> asio::awaitable<T> { co_return co_await body(client); },
                             [done](runtime::Outcome<T> outcome) { done->set_value(std::move(outcome)); });
    return {op, Pending<runtime::Outcome<T>>{std::move(future)}};
  }

  std::shared_ptr<FakeCalls> calls_;
  std::shared_ptr<ExecutionCounters> counters_;
  std::shared_ptr<runtime::FairLock> lock_;
  ExecutionScript execution_;
  std::optional<VornClient> client_;
};

}  // namespace vorn::sdk::testing
