// The SDK client over a scripted node (no network): the lock's order and
// scope, cancellation at every point, the version checks and the execution
// road's texts.
#include "sdk/vorn_client.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "convert/core_to_wire.h"
#include "rpc/decode.h"
#include "rpc/methods.h"
#include "runtime/operation.h"
#include "support/run_operation.h"

namespace vorn::sdk {
namespace {

using namespace std::chrono_literals;
using client::CallReply;
using net::Code;
using net::Status;
using vorn::testing::run_operation;
using Clock = std::chrono::steady_clock;

// Polls `condition` every millisecond until it holds or `limit` has passed. The condition is
// checked before the clock, so even a zero limit evaluates it once. A false result means it never
// held in time, and callers assert on that rather than hang.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// ---- a scripted node -------------------------------------------------------------------

struct Scripted {
  // A zero delay makes the handler answer without suspending at all, so there is no point at which
  // such a call can be cancelled at the node.
  std::chrono::milliseconds delay{0};
  // The default is a successful reply, so a script that only sets a delay still answers ok.
  base::Result<CallReply, Status> reply = CallReply{"", {}};
};

// Plays the node for unary calls. Each call is logged in arrival order and answered from the
// path's one-shot queue first, then from the path's standing default. It also counts calls that
// are currently running and the highest number ever running at once, which the tests use to check
// that the lock serialises calls.
class FakeCalls : public std::enable_shared_from_this<FakeCalls> {
 public:
  // `finished` is set once the handler's frame ends by any route. `cancelled` is true when that
  // happened before the scripted delay elapsed.
  struct Entry {
    std::string path;
    std::string request;
    bool finished = false;
    bool cancelled = false;
  };

  // Queues a one-shot reply for `path`. Replies are consumed first-in, first-out, one per call,
  // before any default is consulted.
  void script(std::string path, Scripted scripted) {
    std::lock_guard lock(mutex_);
    scripts_[path].push_back(std::move(scripted));
  }
  // Sets the reply used for `path` whenever its queue is empty. It is never consumed, and a later
  // call replaces it.
  void always(std::string path, Scripted scripted) {
    std::lock_guard lock(mutex_);
    defaults_[path] = std::move(scripted);
  }

  // The returned callable holds a shared_ptr to this object, so the node outlives every client
  // copy that uses it. The path is copied into a string because the view may not outlive the
  // handler's first suspension.
  NodeCall call() {
    return [self = shared_from_this()](std::string_view path, std::string request) {
      return self->handle(std::string(path), std::move(request));
    };
  }

  // Returns a copy taken under the mutex, so callers can inspect it while handlers are still
  // running.
  std::vector<Entry> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int in_flight() const { return in_flight_.load(); }
  int most_in_flight() const { return most_in_flight_.load(); }

 private:
  // The log slot and the reply are taken under the mutex before any suspension, so the log order
  // is the order in which calls reached the node. With neither a queued nor a default script,
  // `scripted` stays default-built: zero delay and an ok reply.
  asio::awaitable<base::Result<CallReply, Status>> handle(std::string path, std::string request) {
    Scripted scripted;
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = log_.size();
      log_.push_back({path, request});
      // `operator[]` creates an empty queue for a path never scripted, so the emptiness check
      // below still works.
      auto& queue = scripts_[path];
      if (!queue.empty()) {
        scripted = std::move(queue.front());
        queue.pop_front();
      } else if (auto found = defaults_.find(path); found != defaults_.end()) {
        scripted = found->second;
      }
    }
    // Raises the high-water mark without a lock. On failure, compare_exchange_weak reloads `most`,
    // and the loop ends once the stored value is at least `now`. For example, with two calls
    // running and a stored 1, the stored value becomes 2.
    int now = ++in_flight_;
    int most = most_in_flight_.load();
    while (now > most && !most_in_flight_.compare_exchange_weak(most, now)) {
    }
    // The guard's destructor runs both on a normal return and when the frame is destroyed by
    // cancellation during the sleep. Either way the entry is closed and `in_flight_` drops. It
    // keeps an index rather than a reference because `log_` can reallocate as other calls push
    // entries.
    struct Ending {
      FakeCalls* self;
      std::size_t index;
      bool completed = false;
      ~Ending() {
        std::lock_guard lock(self->mutex_);
        self->log_[index].finished = true;
        self->log_[index].cancelled = !completed;
        --self->in_flight_;
      }
    } ending{this, index};
    // This is the only suspension point, so a cancellation can only land here. It then leaves
    // `completed` false.
    if (scripted.delay > 0ms) co_await runtime::sleep_for(scripted.delay);
    ending.completed = true;
    co_return scripted.reply;
  }

  // Guards the scripts, the defaults and the log. The two counters are atomics and are read
  // without it.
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
  // When true, a feed's first item arrives after 1 ms. When false, every item waits an hour, so
  // only the checkpoint time limit or a cancellation ends the client's wait.
  bool list_digest = true;
  // When false, the submission sleeps an hour before answering.
  bool answer = true;
  // Chooses whether the returned effects report success or an insufficient-gas failure.
  bool success = true;
};

// `feeds_alive` rises in each feed's constructor and falls in its destructor, so a zero here
// proves every subscription object was destroyed. `feeds_opened` only ever rises, and
// `submissions` counts execute_transaction calls.
struct ExecutionCounters {
  std::atomic<int> feeds_alive{0};
  std::atomic<int> submissions{0};
  std::atomic<int> feeds_opened{0};
};

// Encodes a response whose transaction and effects both carry `digest`. The fee parts 1, 2 and 3
// sum to the total of 6. A failed status adds the INSUFFICIENT_GAS kind and a description.
std::string effects_reply(const std::string& digest, bool success) {
  rpc::ExecuteTransactionResponse reply;
  auto* transaction = reply.mutable_transaction();
  transaction->set_digest(digest);
  auto* effects = transaction->mutable_effects();
  effects->mutable_status()->set_success(success);
  if (!success) {
    effects->mutable_status()->mutable_error()->set_kind(rpc::INSUFFICIENT_GAS);
    effects->mutable_status()->mutable_error()->set_description("gas budget too low");
  }
  effects->set_epoch(1);
  auto* fee = effects->mutable_fee();
  fee->set_base_fee(1);
  fee->set_operation_fee(2);
  fee->set_value_fee(3);
  fee->set_total_fee(6);
  effects->set_transaction_digest(digest);
  effects->set_lamport_version(9);
  return rpc::encode(reply);
}

// Serves the subscription and the submission that sign_and_execute uses. These bypass FakeCalls,
// so they never appear in its log. The digest string is shared with every feed, so a feed opened
// before the submission still lists the digest that execute_transaction records later.
class ScriptedExecution final : public client::ExecutionNode {
 public:
  ScriptedExecution(ExecutionScript script, std::shared_ptr<ExecutionCounters> counters)
      : script_(script), counters_(std::move(counters)), digest_(std::make_shared<std::string>()) {}

  class Feed final : public client::CheckpointFeed {
   public:
    // Counts the feed as alive and opened as soon as it exists, before any item is read.
    Feed(std::shared_ptr<std::string> digest, bool list, std::shared_ptr<ExecutionCounters> counters)
        : digest_(std::move(digest)), list_(list), counters_(std::move(counters)) {
      ++counters_->feeds_alive;
      ++counters_->feeds_opened;
    }
    ~Feed() override { --counters_->feeds_alive; }
    // With listing on, the first call waits 1 ms and each later call waits an hour. With listing
    // off, every call waits an hour. For example, listing on gives 1 ms, then 1 h, then 1 h.
    asio::awaitable<Item> next() override {
      co_await runtime::sleep_for(list_ && !sent_ ? 1ms : 1h);
      sent_ = true;
      rpc::SubscribeCheckpointsResponse message;
      // The digest is read after the sleep, so it reflects whatever the submission stored in the
      // meantime.
      message.mutable_checkpoint()->add_transactions()->set_digest(*digest_);
      co_return std::optional<std::string>(rpc::encode(message));
    }

   private:
    std::shared_ptr<std::string> digest_;
    bool list_;
    bool sent_ = false;
    std::shared_ptr<ExecutionCounters> counters_;
  };

  // Ignores its argument and always opens a feed; this method has no failing path.
  asio::awaitable<base::Result<std::unique_ptr<client::CheckpointFeed>, Status>> subscribe_checkpoints(
      std::string) override {
    co_return std::unique_ptr<client::CheckpointFeed>(new Feed(digest_, script_.list_digest, counters_));
  }

  // Records the submitted digest for the feeds to list, or an empty one when the request does not
  // decode. The reply then echoes that same digest.
  asio::awaitable<base::Result<CallReply, Status>> execute_transaction(std::string request) override {
    ++counters_->submissions;
    auto decoded = rpc::decode<rpc::ExecuteTransactionRequest>(request);
    *digest_ = decoded.ok() ? decoded->transaction().digest() : "";
    // A submission scripted not to answer only ends by cancellation.
    if (!script_.answer) co_await runtime::sleep_for(1h);
    co_return CallReply{effects_reply(*digest_, script_.success), {}};
  }

 private:
  ExecutionScript script_;
  std::shared_ptr<ExecutionCounters> counters_;
  std::shared_ptr<std::string> digest_;
};

// ---- fixtures ------------------------------------------------------------------------------

template <class T>
T filled(std::uint8_t byte) {
  // Sets every byte of `T::bytes` to `byte`, which gives distinct, repeatable ids, digests and
  // addresses.
  T value;
  value.bytes.fill(byte);
  return value;
}

// The secret bytes follow i * 7 + 1 (1, 8, 15, …), so every call yields the same keypair. Tests
// rely on this to recompute the expected sender and digest.
Keypair signer() {
  std::array<std::uint8_t, 32> secret{};
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return std::move(Keypair::from_secret_key(secret)).value();
}

// Builds a transfer of 77 from coin 1 to the address filled with 9, paid with gas object 3. It is
// fully fixed, so its digest can be recomputed in the assertions.
types::TransactionData transfer(const types::VornAddress& sender) {
  types::ObjectRef coin{filled<types::ObjectID>(1), types::Version{5}, filled<types::ObjectDigest>(2)};
  types::ObjectRef gas{filled<types::ObjectID>(3), types::Version{6}, filled<types::ObjectDigest>(4)};
  return types::TransactionData::v1({types::kind::TransferCoin{coin, 77, filled<types::VornAddress>(9)}}, sender,
                                    {gas});
}

// Every client made here shares one scripted node, one set of execution counters and one lock.
// Calls from different copies therefore queue on the same lock, which is what the tests observe.
class SdkClient : public ::testing::Test {
 protected:
  // Starts with the default script: the feed lists the digest, the submission answers, and the
  // effects succeed.
  SdkClient() { reset({}); }

  // `execution_` and the fresh `counters_` must be set before `within` runs, because `within`
  // copies both. Clients built before a reset keep the old node, counters and lock.
  void reset(ExecutionScript execution) {
    calls_ = std::make_shared<FakeCalls>();
    counters_ = std::make_shared<ExecutionCounters>();
    lock_ = VornClient::FullNode::new_lock();
    execution_ = execution;
    client_.emplace(within(client::kCheckpointWaitLimit));
  }

  // A client of the same node and lock whose executions wait at most `limit`
  // for their checkpoint.
  VornClient within(std::chrono::steady_clock::duration limit) {
    auto counters = counters_;
    auto execution = execution_;
    return VornClient(std::make_shared<VornClient::FullNode>(
        calls_->call(),
        [execution, counters] {
          return std::unique_ptr<client::ExecutionNode>(new ScriptedExecution(execution, counters));
        },
        limit, lock_));
  }

  // Fields left unset stay absent from the message, which is how the tests reach the not-found
  // texts.
  std::string service_info(std::optional<std::string> server, std::optional<std::string> chain = std::nullopt) {
    rpc::GetServiceInfoResponse reply;
    if (server) reply.set_server(*server);
    if (chain) reply.set_chain(*chain);
    return rpc::encode(reply);
  }

  // An operation's outcome to come: get() waits at most 20 s, then fails the
  // test instead of hanging it.
  template <class T>
  struct Pending {
    // A plain future, so `wait_for` lets a test bound its own wait.
    std::future<T> future;
    std::future_status wait_for(std::chrono::milliseconds limit) const { return future.wait_for(limit); }
    // Throws instead of blocking forever when the outcome has not arrived within 20 s.
    T get() {
      if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("the operation did not end");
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
    // The promise is shared so the completion handler can fulfil it whenever the operation ends,
    // including after a cancellation. The returned Operation handle is what tests call cancel()
    // on.
    auto done = std::make_shared<std::promise<runtime::Outcome<T>>>();
    auto future = done->get_future();
    auto op = runtime::spawn([client, body]() -> asio::awaitable<T> { co_return co_await body(client); },
                             [done](runtime::Outcome<T> outcome) { done->set_value(std::move(outcome)); });
    return {op, Pending<runtime::Outcome<T>>{std::move(future)}};
  }

  // Fields shared by every client copy the fixture creates, and the lock whose permits and waiters
  // the tests inspect.
  std::shared_ptr<FakeCalls> calls_;
  std::shared_ptr<ExecutionCounters> counters_;
  std::shared_ptr<runtime::FairLock> lock_;
  ExecutionScript execution_;
  std::optional<VornClient> client_;
};

using TargetsResult = base::Result<types::TargetPage, Status>;

// The page size doubles as a tag: tests read it back from the node log to learn which call reached
// the node and in what order.
asio::awaitable<TargetsResult> targets_page(VornClient client, std::uint32_t page_size) {
  client::TargetQuery query;
  query.page_size = page_size;
  co_return co_await client.call(&client::Client::list_targets, std::move(query));
}

// Yields 0 for a request that does not decode, which no test uses as a tag.
std::uint32_t page_size_of(const std::string& request) {
  auto decoded = rpc::decode<rpc::ListTargetsRequest>(request);
  return decoded.ok() ? decoded->page_size() : 0;
}

// Each call is started only once the previous one is either logged at the node or counted as
// waiting. Their order of asking is therefore fixed, and the log must show page sizes 1 through 6
// with never more than one call running.
TEST_F(SdkClient, UnaryCallsRunOneAtATimeInTheOrderTheyAsked) {
  const std::string path(rpc::methods::kListTargets);
  calls_->always(path, Scripted{20ms});
  std::vector<Pending<runtime::Outcome<TargetsResult>>> results;
  for (std::uint32_t i = 1; i <= 6; ++i) {
    results.push_back(start<TargetsResult>([i](VornClient c) { return targets_page(c, i); }).second);
    // The next one asks only once this one holds the lock or waits for it.
    ASSERT_TRUE(eventually([&] { return calls_->log().size() + lock_->waiting() == i; }));
  }
  // Each call takes 20 ms at the node and they run one after another, so the last waits about 120
  // ms in all.
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(result.get().ok());
  }
  auto log = calls_->log();
  ASSERT_EQ(log.size(), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(page_size_of(log[i].request), i + 1);
  // A peak of 1 means no two unary calls were ever at the node together.
  EXPECT_EQ(calls_->most_in_flight(), 1);
  // All writer permits back means no call left the lock held.
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

// Only the first call gets the 150 ms reply. The third falls back to the default-built script and
// answers at once.
TEST_F(SdkClient, AWaiterCancelledInTheQueueNeverReachesTheNode) {
  const std::string path(rpc::methods::kListTargets);
  calls_->script(path, Scripted{150ms});
  auto first = start<TargetsResult>([](VornClient c) { return targets_page(c, 1); });
  ASSERT_TRUE(eventually([&] { return calls_->log().size() == 1; }));
  auto second = start<TargetsResult>([](VornClient c) { return targets_page(c, 2); });
  auto third = start<TargetsResult>([](VornClient c) { return targets_page(c, 3); });
  // Both later calls must be queued before the cancel, so it hits a waiter and not a running call.
  ASSERT_TRUE(eventually([&] { return lock_->waiting() == 2; }));
  second.first->cancel();
  ASSERT_EQ(second.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(second.second.get().cancelled);
  ASSERT_EQ(third.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(third.second.get().ok());
  // Uses the bounded get, so a stuck first call fails the test instead of hanging it.
  EXPECT_TRUE(first.second.get().ok());
  auto log = calls_->log();
  // Two entries, page sizes 1 and 3: the cancelled waiter left its place in the queue without
  // reaching the node.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(page_size_of(log[0].request), 1u);
  EXPECT_EQ(page_size_of(log[1].request), 3u);
}

// Six turns are reserved in order 0 to 5, and the operations start in reverse: page 6 on turn 5
// first, page 1 on turn 0 last. The log must still read 1 to 6, then 7 for the plain call that
// asked after every reservation.
TEST_F(SdkClient, ReservedTurnsAreServedInReservationOrderWhicheverOperationRunsFirst) {
  const std::string path(rpc::methods::kListTargets);
  calls_->always(path, Scripted{5ms});
  std::vector<VornClient> reserved;
  for (int i = 0; i < 6; ++i) reserved.push_back(client_->with_reserved_turn(LockMode::write));
  // A plain call asks later than every reservation.
  std::vector<Pending<runtime::Outcome<TargetsResult>>> results;
  // Turn i - 1 tags its call with page size i, so reservation order and tag order coincide.
  for (std::uint32_t i = 6; i >= 1; --i) {
    results.push_back(start_with<TargetsResult>(reserved[i - 1], [i](VornClient c) {
                        return targets_page(c, i);
                      }).second);
  }
  reserved.clear();  // the operations hold their own copies
  results.push_back(start<TargetsResult>([](VornClient c) { return targets_page(c, 7); }).second);
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(result.get().ok());
  }
  auto log = calls_->log();
  ASSERT_EQ(log.size(), 7u);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(page_size_of(log[i].request), i + 1);
  EXPECT_EQ(calls_->most_in_flight(), 1);
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

using EffectsResult = base::Result<types::TransactionEffects, Error>;

// Within the client's own checkpoint wait limit.
auto sign_and_execute() {
  // The key and the transfer data are rebuilt inside each run, so the lambda can be started many
  // times.
  return [](VornClient client) -> asio::awaitable<EffectsResult> {
    Keypair key = signer();
    auto data = transfer(key.address());
    co_return co_await client.sign_and_execute(std::move(data), std::move(key), "TransferCoin");
  };
}

// The feed lists the digest after 1 ms, well inside the 10 s limit.
TEST_F(SdkClient, SignAndExecuteReturnsTheEffectsOnceTheCheckpointListsIt) {
  auto [op, future] = start_with<EffectsResult>(within(10s), sign_and_execute());
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value->ok()) << outcome.value->error().message();
  Keypair key = signer();
  // The digest in the effects must match the one recomputed from the same fixed signer and
  // transfer.
  EXPECT_EQ((*outcome.value)->v1().transaction_digest, transfer(key.address()).digest());
  // The subscription must already be destroyed by the time the result is delivered.
  EXPECT_EQ(counters_->feeds_alive, 0);
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

TEST_F(SdkClient, AFailedExecutionIsTransactionFailedWithTheLabel) {
  // The effects report INSUFFICIENT_GAS. The text expected below also carries the "TransferCoin"
  // label passed to sign_and_execute.
  reset({.list_digest = true, .answer = true, .success = false});
  auto [op, future] = start_with<EffectsResult>(within(10s), sign_and_execute());
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome.value->ok());
  EXPECT_EQ(outcome.value->error().kind(), ErrorKind::TransactionFailed);
  EXPECT_EQ(outcome.value->error().message(),
            "Transaction failed: TransferCoin failed: Failure { error: InsufficientGas }");
}

// The feed never lists the digest, so the 300 ms limit ends the wait. A chain-name call queued
// meanwhile only reaches the node after that.
TEST_F(SdkClient, ATimedOutWaitIsAGrpcErrorAndHoldsTheLockUntilThen) {
  reset({.list_digest = false});
  auto [op, future] = start_with<EffectsResult>(within(300ms), sign_and_execute());
  // Waits for the submission so the chain-name call queues behind a write that is already in its
  // checkpoint wait.
  ASSERT_TRUE(eventually([&] { return counters_->submissions == 1; }));
  auto started = Clock::now();
  auto name = start<base::Result<std::string, Status>>([](VornClient c) { return c.get_chain_name(); });
  ASSERT_TRUE(eventually([&] { return lock_->waiting() == 1; }));
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome.value->ok());
  EXPECT_EQ(outcome.value->error().message(),
            "gRPC error: status: Internal, message: \"Transaction executed but checkpoint wait timed out\", details: "
            "[], metadata: MetadataMap { headers: {} }");
  ASSERT_EQ(name.second.wait_for(20s), std::future_status::ready);
  // At least 250 ms shows the queued call waited out the checkpoint wait. It is a bit below 300 ms
  // because timing starts only after the submission was seen.
  EXPECT_GE(Clock::now() - started, 250ms);
  // Only the chain-name call is logged, because the submission and the feed do not pass through
  // FakeCalls.
  EXPECT_EQ(calls_->log().size(), 1u);
}

// With a 10 s limit and no listing, only the cancel can end the wait.
TEST_F(SdkClient, CancellingSignAndExecuteInTheWaitReleasesTheLockAndDropsTheSubscription) {
  reset({.list_digest = false});
  auto [op, future] = start_with<EffectsResult>(within(10s), sign_and_execute());
  ASSERT_TRUE(eventually([&] { return counters_->submissions == 1; }));
  auto name = start<base::Result<std::string, Status>>([](VornClient c) { return c.get_chain_name(); });
  ASSERT_TRUE(eventually([&] { return lock_->waiting() == 1; }));
  // A live feed here shows the subscription is held open during the wait.
  EXPECT_EQ(counters_->feeds_alive, 1);
  op->cancel();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(future.get().cancelled);
  // Cancelling destroys the feed by the time the cancelled outcome is delivered.
  EXPECT_EQ(counters_->feeds_alive, 0);
  ASSERT_EQ(name.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(name.second.get().ok());
  EXPECT_EQ(calls_->log().size(), 1u);
}

// Each case scripts exactly one reply and runs one check, so every reply is consumed by its own
// iteration. In this table "0.1.5" and "node/0.1.5" pass, "node/0.1.6" is a mismatch, a missing
// server is a not-found error, and an Unavailable status gets its own text.
TEST_F(SdkClient, ApiVersionCheck) {
  const std::string path(rpc::methods::kGetServiceInfo);
  struct Case {
    base::Result<CallReply, Status> reply;
    std::optional<std::string> error;
  };
  std::vector<Case> cases;
  cases.push_back({CallReply{service_info("0.1.5"), {}}, std::nullopt});
  cases.push_back({CallReply{service_info("node/0.1.5"), {}}, std::nullopt});
  cases.push_back({CallReply{service_info("node/0.1.6"), {}},
                   "Client/Server api version mismatch, client api version : 0.1.5, server api version : node/0.1.6"});
  cases.push_back({CallReply{service_info(std::nullopt, "testnet"), {}},
                   "Some requested entity was not found: server_version not found in service info response"});
  cases.push_back({base::fail(Status(Code::Unavailable, "")), "The service is currently unavailable"});
  for (auto& c : cases) {
    calls_->script(path, Scripted{0ms, c.reply});
    auto outcome = run_operation([client = *client_]() -> asio::awaitable<base::Status<Error>> {
      co_return co_await client.check_api_version();
    });
    ASSERT_TRUE(outcome.ok());
    if (!c.error) {
      EXPECT_TRUE(outcome.value->ok()) << outcome.value->error().message();
    } else {
      ASSERT_FALSE(outcome.value->ok());
      EXPECT_EQ(outcome.value->error().message(), *c.error);
    }
  }
  // No case, failing ones included, may leave the lock held.
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

// The three replies are consumed in order by the three calls: a chain name, then a missing server,
// then a missing chain.
TEST_F(SdkClient, ServiceInfoTexts) {
  const std::string path(rpc::methods::kGetServiceInfo);
  calls_->script(path, Scripted{0ms, CallReply{service_info("node/1", "testnet"), {}}});
  calls_->script(path, Scripted{0ms, CallReply{service_info(std::nullopt), {}}});
  calls_->script(path, Scripted{0ms, CallReply{service_info(std::nullopt), {}}});
  using Text = base::Result<std::string, Status>;
  auto chain = run_operation([c = *client_]() -> asio::awaitable<Text> { co_return co_await c.get_chain_name(); });
  EXPECT_EQ(**chain.value, "testnet");
  auto no_server =
      run_operation([c = *client_]() -> asio::awaitable<Text> { co_return co_await c.get_server_version(); });
  EXPECT_EQ(no_server.value->error().status_message(), "server_version not found in service info response");
  auto no_chain = run_operation([c = *client_]() -> asio::awaitable<Text> { co_return co_await c.get_chain_name(); });
  EXPECT_EQ(no_chain.value->error().code(), Code::NotFound);
  EXPECT_EQ(no_chain.value->error().status_message(), "chain not found in service info response");
}

// The attribute value "+7" must come back as the number 7. The request must leave the epoch unset
// and ask only for the epoch and its protocol configuration.
TEST_F(SdkClient, ArchitectureVersionAsksForTheEpochAndItsProtocolConfiguration) {
  const std::string path(rpc::methods::kGetEpoch);
  rpc::GetEpochResponse reply;
  (*reply.mutable_epoch()->mutable_protocol_config()->mutable_attributes())["model_architecture_version"] = "+7";
  calls_->script(path, Scripted{0ms, CallReply{rpc::encode(reply), {}}});
  using Version = base::Result<std::uint64_t, Status>;
  auto outcome =
      run_operation([c = *client_]() -> asio::awaitable<Version> { co_return co_await c.get_architecture_version(); });
  ASSERT_TRUE(outcome.value->ok());
  EXPECT_EQ(**outcome.value, 7u);
  auto request = rpc::decode<rpc::GetEpochRequest>(calls_->log().at(0).request);
  ASSERT_TRUE(request.ok());
  EXPECT_FALSE(request->has_epoch());
  ASSERT_EQ(request->read_mask().paths_size(), 2);
  EXPECT_EQ(request->read_mask().paths(0), "epoch");
  EXPECT_EQ(request->read_mask().paths(1), "protocol_config");
}

// The fixed seed gives the same sequence of sleeps and cancellations on every run. Every tenth
// call is an execution whose feed never lists its digest. Those at i = 0, 20, 40, … wait up to an
// hour, and those at i = 10, 30, … time out after 5 ms; the hour-long ones only end through the
// final cancel sweep.
TEST_F(SdkClient, CancellationStormLeavesNothingHeld) {
  reset({.list_digest = false, .answer = true});
  const std::string path(rpc::methods::kListTargets);
  std::mt19937 random(20261212);
  calls_->always(path, Scripted{2ms});
  std::vector<std::shared_ptr<runtime::Operation>> operations;
  std::vector<Pending<runtime::Outcome<TargetsResult>>> queries;
  std::vector<Pending<runtime::Outcome<EffectsResult>>> executions;
  for (int i = 0; i < 1000; ++i) {
    if (i % 10 == 0) {
      auto [op, future] = start_with<EffectsResult>(within(i % 20 == 0 ? 1h : 5ms), sign_and_execute());
      operations.push_back(op);
      executions.push_back(std::move(future));
    } else {
      auto [op, future] = start<TargetsResult>([](VornClient c) { return targets_page(c, 1); });
      operations.push_back(op);
      queries.push_back(std::move(future));
    }
    // One step in three sleeps up to 299 µs, so the cancels below land sometimes on queued calls
    // and sometimes on running ones.
    if (random() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    // Picks from every operation started so far, so finished operations can be cancelled too.
    if (random() % 2 == 0) operations[random() % operations.size()]->cancel();
  }
  // About three quarters of all operations are cancelled here; the rest finish by themselves,
  // except the hour-long waits.
  for (auto& op : operations) {
    if (random() % 4 != 0) op->cancel();
  }
  // What is left finishes by itself except the never-ending waits: cancel them all at the end.
  std::this_thread::sleep_for(100ms);
  for (auto& op : operations) op->cancel();
  for (auto& future : queries) ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  for (auto& future : executions) ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  // The in-flight count and the feed count can lag behind the futures, so they are polled.
  EXPECT_TRUE(eventually([&] { return calls_->in_flight() == 0 && counters_->feeds_alive == 0; }));
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
  EXPECT_EQ(lock_->waiting(), 0u);
  // Even under cancellations, no two list calls ever overlapped at the node.
  EXPECT_EQ(calls_->most_in_flight(), 1);

  // A fresh call after the storm must still get the lock and an ok reply.
  auto after =
      run_operation([c = *client_]() -> asio::awaitable<TargetsResult> { co_return co_await targets_page(c, 9); });
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after.value->ok());
}

// ---- gas completion, listing, execute and simulate ----------------------------------------

types::Object coin(std::uint8_t id, std::uint64_t balance, const types::VornAddress& owner) {
  // The balance is stored little-endian in 8 bytes; for example, 9 gives 09 followed by seven zero
  // bytes.
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(balance >> (8 * i));
  return types::Object(types::ObjectData::new_with_id(filled<types::ObjectID>(id), types::ObjectType::Coin,
                                                      types::Version{3}, bytes),
                       types::Owner::address_owner(owner), filled<types::TransactionDigest>(0x44));
}

// A token means there is another page; with none, this is the last page.
std::string page(const std::vector<types::Object>& objects, std::optional<std::string> token) {
  rpc::ListOwnedObjectsResponse reply;
  for (const auto& object : objects) *reply.add_objects() = convert::object_to_wire(object);
  if (token) reply.set_next_page_token(*token);
  return rpc::encode(reply);
}

using DataResult = base::Result<types::TransactionData, Error>;

// Passing no gas reference makes the client search the sender's coins at the node.
auto build_data(types::VornAddress sender, std::optional<types::ObjectRef> gas) {
  return [sender, gas](VornClient client) -> asio::awaitable<DataResult> {
    types::TransactionKind kind{types::kind::SetCommissionRate{5}};
    co_return co_await client.build_transaction_data(std::move(kind), sender, gas);
  };
}

// With a gas reference given, the build is expected to make no node call at all.
TEST_F(SdkClient, AGivenGasReferenceIsUsedWithoutAnyCall) {
  types::ObjectRef gas{filled<types::ObjectID>(7), types::Version{1}, filled<types::ObjectDigest>(8)};
  auto [op, future] = start<DataResult>(build_data(filled<types::VornAddress>(1), gas));
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value->ok());
  EXPECT_EQ((*outcome.value)->gas(), std::vector<types::ObjectRef>{gas});
  EXPECT_TRUE(calls_->log().empty());
}

// The first page holds balances 5 and 9 and points to "next"; the second holds 9 and 3 and ends
// the listing. The tie at 9 goes to coin 2, the one listed first.
TEST_F(SdkClient, GasIsTheFirstCoinOfTheGreatestBalanceOverAllPages) {
  auto owner = filled<types::VornAddress>(0xab);
  const std::string path(rpc::methods::kListOwnedObjects);
  calls_->script(path, Scripted{0ms, CallReply{page({coin(1, 5, owner), coin(2, 9, owner)}, "next"), {}}});
  calls_->script(path, Scripted{0ms, CallReply{page({coin(3, 9, owner), coin(4, 3, owner)}, std::nullopt), {}}});
  auto [op, future] = start<DataResult>(build_data(owner, std::nullopt));
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value->ok()) << outcome.value->error().message();
  EXPECT_EQ((*outcome.value)->gas(), std::vector<types::ObjectRef>{*coin(2, 9, owner).compute_object_reference()});
  EXPECT_EQ((*outcome.value)->sender(), owner);
  auto log = calls_->log();
  ASSERT_EQ(log.size(), 2u);
  auto first = rpc::decode<rpc::ListOwnedObjectsRequest>(log[0].request);
  auto second = rpc::decode<rpc::ListOwnedObjectsRequest>(log[1].request);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->owner(), owner.to_string());
  // Each request asks for pages of 100 coin objects owned by the sender. Only the second carries
  // the token from the first reply.
  EXPECT_EQ(first->page_size(), 100u);
  EXPECT_EQ(first->object_type(), "Coin");
  EXPECT_FALSE(first->has_page_token());
  EXPECT_EQ(second->page_token(), "next");
}

TEST_F(SdkClient, AListingFailureIsADataErrorAndNoCoinIsTheNoGasText) {
  auto owner = filled<types::VornAddress>(0xab);
  const std::string path(rpc::methods::kListOwnedObjects);
  // The first build sees the node fail. The second sees an empty last page, and those are two
  // different error texts.
  calls_->script(path, Scripted{0ms, base::fail(Status(Code::Unavailable, "down"))});
  auto failed = start<DataResult>(build_data(owner, std::nullopt)).second.get();
  ASSERT_FALSE(failed.value->ok());
  EXPECT_EQ(failed.value->error().message(),
            "Data error: status: Unavailable, message: \"down\", details: [], metadata: MetadataMap { headers: {} }");
  calls_->script(path, Scripted{0ms, CallReply{page({}, std::nullopt), {}}});
  auto none = start<DataResult>(build_data(owner, std::nullopt)).second.get();
  ASSERT_FALSE(none.value->ok());
  EXPECT_EQ(none.value->error().message(), "Data error: No gas object found for address " + owner.to_string() +
                                               ". Please ensure the address has coins.");
}

// Both calls take 300 ms at the node. The list call reaches the node while the listing is still
// running there, and a peak of 2 proves the two overlapped.
TEST_F(SdkClient, OwnedObjectPagesRunBesideAHeldWriteLock) {
  auto owner = filled<types::VornAddress>(0xab);
  calls_->script(std::string(rpc::methods::kListOwnedObjects),
                 Scripted{300ms, CallReply{page({coin(1, 5, owner)}, std::nullopt), {}}});
  calls_->script(std::string(rpc::methods::kListTargets), Scripted{300ms});
  auto listing = start<DataResult>(build_data(owner, std::nullopt));
  ASSERT_TRUE(eventually([&] { return calls_->log().size() == 1; }));
  auto targets = start<TargetsResult>([](VornClient c) { return targets_page(c, 1); });
  ASSERT_TRUE(eventually([&] { return calls_->log().size() == 2; }));
  EXPECT_EQ(calls_->most_in_flight(), 2);
  EXPECT_TRUE(listing.second.get().value->ok());
  EXPECT_TRUE(targets.second.get().ok());
}

TEST_F(SdkClient, AReservedTurnIsUsedOnceAndAnUnusedOneIsGivenUpWithTheLastCopy) {
  auto owner = filled<types::VornAddress>(0xab);
  calls_->always(std::string(rpc::methods::kListOwnedObjects),
                 Scripted{0ms, CallReply{page({coin(1, 5, owner)}, std::nullopt), {}}});
  // A write turn serves a listing's read; a read turn cannot serve a write,
  // which then queues. Either way the later locks of the same copy queue.
  for (LockMode mode : {LockMode::write, LockMode::read}) {
    // The reserved copy runs a listing and then a list call within one operation.
    VornClient reserved = client_->with_reserved_turn(mode);
    auto both = start_with<TargetsResult>(reserved, [owner](VornClient c) -> asio::awaitable<TargetsResult> {
      auto build = build_data(owner, std::nullopt);
      DataResult data = co_await build(c);
      EXPECT_TRUE(data.ok());
      co_return co_await targets_page(c, 1);
    });
    ASSERT_EQ(both.second.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(both.second.get().ok());
    // A new reservation taken from the reserved copy serves its own single call.
    auto alone = start_with<TargetsResult>(reserved.with_reserved_turn(mode),
                                           [](VornClient c) { return targets_page(c, 2); });
    ASSERT_EQ(alone.second.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(alone.second.get().ok());
  }
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);

  // Reserved while the lock was free, so granted at once, never used: a
  // plain call waits until the last copy holding the turn is gone.
  auto unused = std::make_unique<VornClient>(client_->with_reserved_turn(LockMode::write));
  auto copy = std::make_unique<VornClient>(*unused);
  auto waiting = start<TargetsResult>([](VornClient c) { return targets_page(c, 3); });
  ASSERT_TRUE(eventually([&] { return lock_->waiting() == 1; }));
  unused.reset();
  // Gives the lock time to serve the waiter, had destroying only the first copy released the turn.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(lock_->waiting(), 1u);
  // Destroying the last copy releases the turn and lets the queued call run.
  copy.reset();
  ASSERT_EQ(waiting.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waiting.second.get().ok());
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

TEST_F(SdkClient, ExecuteSendsTheSignaturesAndSimulateNone) {
  Keypair key = signer();
  auto data = transfer(key.address());
  // Both scripted replies echo this digest, and the test checks the requests carried it.
  std::string digest = data.digest().to_string();
  calls_->script(std::string(rpc::methods::kExecuteTransaction),
                 Scripted{0ms, CallReply{effects_reply(digest, false), {}}});
  calls_->script(std::string(rpc::methods::kSimulateTransaction),
                 Scripted{0ms, CallReply{effects_reply(digest, true), {}}});
  types::SignedTransaction signed_transaction = key.sign_transaction(data);
  using Executed = base::Result<client::ExecuteTransactionResult, Status>;
  auto executed = run_operation([c = *client_, signed_transaction]() -> asio::awaitable<Executed> {
    co_return co_await c.call(&client::Client::execute_transaction, client::WireChecked(signed_transaction));
  });
  ASSERT_TRUE(executed.value->ok()) << executed.value->error().message();
  // The node answered with failed effects, and the call still returns them as an ok result.
  EXPECT_FALSE((*executed.value)->effects.v1().status.is_success());  // a failed status is a normal result
  using Simulated = base::Result<client::SimulationResult, Status>;
  auto simulated = run_operation([c = *client_, data]() -> asio::awaitable<Simulated> {
    co_return co_await c.call(&client::Client::simulate_transaction, client::WireChecked(data));
  });
  ASSERT_TRUE(simulated.value->ok()) << simulated.value->error().message();

  auto log = calls_->log();
  ASSERT_EQ(log.size(), 2u);
  auto execute = rpc::decode<rpc::ExecuteTransactionRequest>(log[0].request);
  ASSERT_TRUE(execute.ok());
  // The execute request carries exactly one signature and a three-path read mask whose third path
  // is "objects".
  ASSERT_EQ(execute->signatures_size(), 1);
  EXPECT_EQ(execute->transaction().digest(), digest);
  ASSERT_EQ(execute->read_mask().paths_size(), 3);
  EXPECT_EQ(execute->read_mask().paths(2), "objects");
  auto simulate = rpc::decode<rpc::SimulateTransactionRequest>(log[1].request);
  ASSERT_TRUE(simulate.ok());
  EXPECT_EQ(simulate->transaction().digest(), digest);
  // The simulate request leaves the mode unset and asks first for the transaction's effects.
  EXPECT_FALSE(simulate->has_mode());
  ASSERT_EQ(simulate->read_mask().paths_size(), 3);
  EXPECT_EQ(simulate->read_mask().paths(0), "transaction.effects");
  // No feed was ever opened, so a plain execute call does not wait for a checkpoint.
  EXPECT_EQ(counters_->feeds_opened, 0);  // no wait
}

TEST_F(SdkClient, SideServicesWithoutEndpointsAreNotConfigured) {
  using Score = base::Result<net::ScoreResponse, Error>;
  // The fixture's client is built with no scoring, admin or faucet endpoints, so each call below
  // fails as not configured.
  auto score = run_operation([c = *client_]() -> asio::awaitable<Score> {
    net::ScoreRequest request;
    co_return co_await c.score(std::move(request));
  });
  ASSERT_FALSE(score.value->ok());
  EXPECT_EQ(score.value->error().kind(), ErrorKind::ServiceNotConfigured);
  EXPECT_EQ(score.value->error().message(),
            "Service not configured: No scoring_url was provided when creating VornClient");
  using Epoch = base::Result<std::uint64_t, Error>;
  auto epoch = run_operation([c = *client_]() -> asio::awaitable<Epoch> { co_return co_await c.advance_epoch(); });
  ASSERT_FALSE(epoch.value->ok());
  EXPECT_EQ(epoch.value->error().message(),
            "Service not configured: No admin_url was provided when creating VornClient");
  EXPECT_FALSE(client_->has_faucet());
  using Gas = base::Result<net::GasResponse, Error>;
  auto gas = run_operation([c = *client_]() -> asio::awaitable<Gas> {
    co_return co_await c.request_gas(net::GasRequest{"0x1"});
  });
  ASSERT_FALSE(gas.value->ok());
  EXPECT_EQ(gas.value->error().message(),
            "Service not configured: No faucet_url was provided when creating VornClient");
  // None of these calls reached the scripted node.
  EXPECT_TRUE(calls_->log().empty());
}

}  // namespace
}  // namespace vorn::sdk
