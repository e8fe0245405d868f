/*
 * Drives execute_transaction_and_wait_for_checkpoint against an in-process node that logs its
 * events into a shared Log, serves a scripted checkpoint feed of timed items and returns a
 * scripted execute reply. run_wait runs one wait to its end and hands back the result. Each test
 * then checks the error kind and message, the order of the subscribe, execute and dropped events,
 * and the decoded requests. FakeNode stamps replied_at when its execute reply is ready, so a
 * timeout can be measured from that moment. The last test spawns the wait itself so that it can
 * cancel it while it runs.
 */
#include "client/execute_and_wait.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/decode.h"
#include "runtime/operation.h"
#include "support/run_operation.h"

namespace vorn::client {
namespace {

using namespace std::chrono_literals;
using vorn::testing::run_operation;
using Clock = std::chrono::steady_clock;

// request_with_digest puts this digest in the transaction, and feeds list it when a checkpoint
// should match.
constexpr std::string_view kDigest = "4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi";

// What the fake node saw, in order.
struct Log {
  // Guards only events; subscription_request, execute_request and replied_at are written without
  // it, and tests read them after the wait is over.
  std::mutex mutex;
  std::vector<std::string> events;
  std::string subscription_request;
  std::string execute_request;
  // Set just before the fake execute reply is returned, after any execute_delay.
  Clock::time_point replied_at;

  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  // Returns a copy taken under the lock, so a test thread can read the log while the wait still
  // runs.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// One feed item, and how long next() sleeps before yielding it.
struct TimedItem {
  std::chrono::milliseconds delay;
  CheckpointFeed::Item item;
};

// Encodes a subscription message with cursor 1. When with_checkpoint is false the message has no
// checkpoint at all, and a nullopt digest gives a transaction without a digest; the wait must skip
// both shapes.
std::string checkpoint_listing(std::vector<std::optional<std::string>> digests, bool with_checkpoint = true) {
  rpc::SubscribeCheckpointsResponse message;
  message.set_cursor(1);
  if (with_checkpoint) {
    auto* checkpoint = message.mutable_checkpoint();
    checkpoint->set_sequence_number(1);
    for (const auto& digest : digests) {
      auto* transaction = checkpoint->add_transactions();
      if (digest) transaction->set_digest(*digest);
    }
  }
  return rpc::encode(message);
}

// An item holding message bytes; end_item's empty optional marks the end of the stream.
CheckpointFeed::Item message_item(std::string bytes) { return std::optional<std::string>(std::move(bytes)); }
CheckpointFeed::Item end_item() { return std::optional<std::string>(); }

class FakeFeed final : public CheckpointFeed {
 public:
  FakeFeed(std::vector<TimedItem> items, std::shared_ptr<Log> log) : items_(std::move(items)), log_(std::move(log)) {}
  // The "dropped" event shows that the wait released the subscription, and where that happened
  // among the other events.
  ~FakeFeed() override { log_->add("dropped"); }

  asio::awaitable<Item> next() override {
    // When the scripted items run out, next() sleeps for an hour instead of ending. Tests that
    // script nothing therefore depend on the wait's own timeout or on cancellation.
    if (position_ >= items_.size()) {
      co_await runtime::sleep_for(1h);  // never answers; cancellable
      co_return end_item();
    }
    TimedItem& timed = items_[position_++];
    if (timed.delay > 0ms) co_await runtime::sleep_for(timed.delay);
    co_return std::move(timed.item);
  }

 private:
  std::vector<TimedItem> items_;
  std::size_t position_ = 0;
  std::shared_ptr<Log> log_;
};

class FakeNode final : public ExecutionNode {
 public:
  // When set, subscribe_checkpoints fails with this status and creates no feed.
  std::optional<net::Status> subscribe_failure;
  std::vector<TimedItem> feed;
  std::chrono::milliseconds execute_delay = 0ms;
  base::Result<CallReply, net::Status> execute_result = CallReply{"", {}};
  std::shared_ptr<Log> log = std::make_shared<Log>();

  asio::awaitable<base::Result<std::unique_ptr<CheckpointFeed>, net::Status>> subscribe_checkpoints(
      std::string request) override {
    log->subscription_request = request;
    log->add("subscribe");
    if (subscribe_failure) co_return base::fail(*subscribe_failure);
    co_return std::unique_ptr<CheckpointFeed>(new FakeFeed(feed, log));
  }

  asio::awaitable<base::Result<CallReply, net::Status>> execute_transaction(std::string request) override {
    log->execute_request = request;
    log->add("execute");
    // A delay here lets a checkpoint arrive before the reply and pushes the start of the timeout
    // later.
    if (execute_delay > 0ms) co_await runtime::sleep_for(execute_delay);
    log->replied_at = Clock::now();
    co_return execute_result;
  }
};

// nullopt leaves a transaction without a digest; a default-constructed request has no transaction
// at all.
rpc::ExecuteTransactionRequest request_with_digest(std::optional<std::string_view> digest = kDigest) {
  rpc::ExecuteTransactionRequest request;
  auto* transaction = request.mutable_transaction();
  if (digest) transaction->set_digest(std::string(*digest));
  return request;
}

using WaitResult = base::Result<ExecuteReply, ExecuteAndWaitError>;

// Runs one wait to its end. A failed or cancelled run is reported as a test failure and mapped to
// a missing-transaction error, so the caller still gets a WaitResult.
WaitResult run_wait(FakeNode& node, rpc::ExecuteTransactionRequest request, Clock::duration limit = 5s) {
  auto outcome = run_operation([&node, request = std::move(request), limit]() -> asio::awaitable<WaitResult> {
    co_return co_await execute_transaction_and_wait_for_checkpoint(node, request, limit);
  });
  EXPECT_TRUE(outcome.ok()) << outcome.failure.value_or("cancelled");
  if (!outcome.ok()) return base::fail(ExecuteAndWaitError::missing_transaction());
  return std::move(*outcome.value);
}

TEST(ExecuteAndWait, SubscribesFirstThenSubmitsAndFindsTheDigestInALaterCheckpoint) {
  FakeNode node;
  rpc::ExecuteTransactionResponse reply;
  reply.mutable_transaction()->set_digest(std::string(kDigest));
  net::Metadata metadata;
  metadata.append("x-node", "1");
  node.execute_result = CallReply{rpc::encode(reply), metadata};
  // The first message lists another digest and the second has no checkpoint. The third lists a
  // digest-less transaction and "x" before the match, so the search must skip all of these.
  node.feed = {{10ms, message_item(checkpoint_listing({"other"}))},
               {10ms, message_item(checkpoint_listing({}, false))},
               {10ms, message_item(checkpoint_listing({std::nullopt, "x", std::string(kDigest)}))}};
  auto result = run_wait(node, request_with_digest());
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->message.transaction().digest(), kDigest);
  EXPECT_EQ(result->metadata, metadata);
  // Subscribing comes before submitting, and the feed is dropped once the wait ends.
  EXPECT_EQ(node.log->snapshot(), (std::vector<std::string>{"subscribe", "execute", "dropped"}));

  auto subscription = rpc::decode<rpc::SubscribeCheckpointsRequest>(node.log->subscription_request);
  ASSERT_TRUE(subscription.ok());
  // The subscription asks only for transaction digests and the sequence number, in that order.
  ASSERT_EQ(subscription->read_mask().paths_size(), 2);
  EXPECT_EQ(subscription->read_mask().paths(0), "transactions.digest");
  EXPECT_EQ(subscription->read_mask().paths(1), "sequence_number");
  auto sent = rpc::decode<rpc::ExecuteTransactionRequest>(node.log->execute_request);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent->transaction().digest(), kDigest);
}

TEST(ExecuteAndWait, FindsACheckpointThatArrivedBeforeTheReply) {
  FakeNode node;
  // The only checkpoint arrives at once while the reply takes 30 ms, so the match must come from a
  // checkpoint read before the reply arrived.
  node.execute_delay = 30ms;
  node.feed = {{0ms, message_item(checkpoint_listing({std::string(kDigest)}))}};
  auto result = run_wait(node, request_with_digest());
  ASSERT_TRUE(result.ok()) << result.error().message();
}

TEST(ExecuteAndWait, ADigestIsComparedWholeAndByteForByte) {
  FakeNode node;
  // Three near misses: the first character changed, a trailing space added, and the first
  // character removed. None of them may match.
  std::string lower(kDigest);
  lower[0] = '3';
  node.feed = {
      {0ms, message_item(checkpoint_listing({lower, std::string(kDigest) + " ", std::string(kDigest.substr(1))}))}};
  auto result = run_wait(node, request_with_digest(), 100ms);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::CheckpointTimeout);
}

TEST(ExecuteAndWait, TimesOutAfterTheLimitCountedFromTheReply) {
  FakeNode node;
  // 150 ms of execution plus a 200 ms limit: the wait must last at least 200 ms after replied_at
  // and at least 350 ms in all. This shows the limit starts at the reply, not at the call.
  node.execute_delay = 150ms;
  auto started = Clock::now();
  auto result = run_wait(node, request_with_digest(), 200ms);
  auto ended = Clock::now();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::CheckpointTimeout);
  EXPECT_EQ(result.error().message(), "Transaction executed but checkpoint wait timed out");
  // A timeout still carries the execute reply, because the transaction was executed.
  ASSERT_NE(result.error().reply(), nullptr);
  EXPECT_GE(ended - node.log->replied_at, 200ms);
  EXPECT_GE(ended - started, 350ms);
  EXPECT_EQ(node.log->snapshot().back(), "dropped");
}

TEST(ExecuteAndWait, OneTimerServesTheWholeWaitWhateverArrives) {
  FakeNode node;
  // Sixty non-matching messages 50 ms apart make 3 s of traffic. If each one restarted the 300 ms
  // timer, the wait would run past 2 s.
  for (int i = 0; i < 60; ++i) node.feed.push_back({50ms, message_item(checkpoint_listing({"other"}))});
  auto result = run_wait(node, request_with_digest(), 300ms);
  auto waited = Clock::now() - node.log->replied_at;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::CheckpointTimeout);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 2000ms);  // the messages (3 s of them) did not restart it
}

TEST(ExecuteAndWait, AListingCheckpointReadyWithTheTimerWins) {
  // Repeated 200 times because, with a 0 ms limit, the timer and the ready checkpoint race each
  // other; a match that is already available must win every round.
  for (int i = 0; i < 200; ++i) {
    FakeNode node;
    node.feed = {{0ms, message_item(checkpoint_listing({std::string(kDigest)}))}};
    auto result = run_wait(node, request_with_digest(), 0ms);
    ASSERT_TRUE(result.ok()) << "round " << i << ": " << result.error().message();
  }
}

TEST(ExecuteAndWait, StreamEndAndStreamFailureAreCheckpointStreamErrors) {
  {
    FakeNode node;
    // One non-matching message and then a clean end; the end is reported as an Aborted status.
    node.feed = {{5ms, message_item(checkpoint_listing({"other"}))}, {5ms, end_item()}};
    auto result = run_wait(node, request_with_digest());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::CheckpointStream);
    EXPECT_EQ(result.error().message(),
              "Transaction executed but checkpoint stream had an error: status: Aborted, message: "
              "\"checkpoint stream ended unexpectedly\", details: [], metadata: MetadataMap { headers: {} }");
    ASSERT_NE(result.error().reply(), nullptr);
  }
  {
    FakeNode node;
    net::Metadata trailers;
    trailers.append("k", "v");
    // A failed item carries its status and trailers, and both appear in the error message.
    node.feed = {
        {5ms, CheckpointFeed::Item(base::fail(net::Status(net::Code::Unavailable, "gone").with_metadata(trailers)))}};
    auto result = run_wait(node, request_with_digest());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::CheckpointStream);
    EXPECT_EQ(result.error().message(),
              "Transaction executed but checkpoint stream had an error: status: Unavailable, message: \"gone\", "
              "details: [], metadata: MetadataMap { headers: {\"k\": \"v\"} }");
  }
  {
    FakeNode node;
    // Bytes that do not decode as a subscription message give an Internal status, still reported
    // as a CheckpointStream error.
    node.feed = {{0ms, message_item("\xff")}};
    auto result = run_wait(node, request_with_digest());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::CheckpointStream);
    ASSERT_NE(result.error().status(), nullptr);
    EXPECT_EQ(result.error().status()->code(), net::Code::Internal);
  }
}

TEST(ExecuteAndWait, ARefusedSubscriptionSubmitsNothing) {
  FakeNode node;
  // A refused subscription stops before execute, so only subscribe is logged and there is no feed
  // to drop.
  node.subscribe_failure = net::Status(net::Code::Unimplemented, "no subscriptions");
  auto result = run_wait(node, request_with_digest());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::Rpc);
  EXPECT_EQ(result.error().message(),
            "RPC error: status: Unimplemented, message: \"no subscriptions\", details: [], metadata: MetadataMap { "
            "headers: {} }");
  EXPECT_EQ(node.log->snapshot(), std::vector<std::string>{"subscribe"});
}

TEST(ExecuteAndWait, AFailedSubmissionDropsTheSubscription) {
  FakeNode node;
  // A failed submission is an Rpc error, and the subscription that is already open is still
  // dropped.
  node.execute_result = base::fail(net::Status(net::Code::InvalidArgument, "bad signature"));
  auto result = run_wait(node, request_with_digest());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::Rpc);
  EXPECT_EQ(node.log->snapshot(), (std::vector<std::string>{"subscribe", "execute", "dropped"}));
}

TEST(ExecuteAndWait, AReplyThatDoesNotDecodeIsAnInternalRpcError) {
  FakeNode node;
  net::Metadata metadata;
  metadata.append("h", "1");
  // Reply bytes that do not decode give an Internal status that carries the reply's metadata.
  node.execute_result = CallReply{"\x0a\x05", metadata};
  auto result = run_wait(node, request_with_digest());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::Rpc);
  ASSERT_NE(result.error().status(), nullptr);
  EXPECT_EQ(result.error().status()->code(), net::Code::Internal);
  EXPECT_EQ(result.error().status()->metadata(), metadata);
}

TEST(ExecuteAndWait, ADecodeFailureWinsOverTheReplysFailureWhichCountsOtherwise) {
  net::Metadata head;
  head.append("h", "1");
  net::Metadata trailers;
  trailers.append("t", "2");
  net::Metadata all = head;
  all.merge(trailers);
  // The four-field CallReply below carries head, trailers and this ended status, whose metadata is
  // head and trailers merged.
  const auto ended = net::Status(net::Code::FailedPrecondition, "later").with_metadata(all);
  {
    FakeNode node;
    // With undecodable bytes, the decode failure is reported instead of the ended status, and it
    // carries only head.
    node.execute_result = CallReply{"\x0a\x05", head, trailers, ended};
    auto result = run_wait(node, request_with_digest());
    ASSERT_FALSE(result.ok());
    ASSERT_NE(result.error().status(), nullptr);
    EXPECT_EQ(result.error().status()->code(), net::Code::Internal);
    EXPECT_EQ(result.error().status()->metadata(), head);
  }
  {
    FakeNode node;
    rpc::ExecuteTransactionResponse reply;
    // A body that decodes lets the ended status count: the Rpc error carries it unchanged, and the
    // feed is still dropped.
    node.execute_result = CallReply{rpc::encode(reply), head, trailers, ended};
    auto result = run_wait(node, request_with_digest());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::Rpc);
    ASSERT_NE(result.error().status(), nullptr);
    EXPECT_EQ(*result.error().status(), ended);
    EXPECT_EQ(node.log->snapshot(), (std::vector<std::string>{"subscribe", "execute", "dropped"}));
  }
}

TEST(ExecuteAndWait, ARequestWithoutTransactionOrDigestIsRefusedBeforeSubmitting) {
  {
    FakeNode node;
    // A request without a transaction is refused after subscribing but before execute, so the log
    // shows subscribe and then dropped.
    auto result = run_wait(node, rpc::ExecuteTransactionRequest());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Request is missing the required transaction field");
    EXPECT_EQ(node.log->snapshot(), (std::vector<std::string>{"subscribe", "dropped"}));
  }
  {
    FakeNode node;
    auto result = run_wait(node, request_with_digest(std::nullopt));
    ASSERT_FALSE(result.ok());
    // A transaction without its digest fails conversion, again after subscribing and before
    // execute.
    EXPECT_EQ(result.error().kind(), ExecuteAndWaitError::Kind::Conversion);
    EXPECT_EQ(result.error().message(),
              "Failed to convert transaction: error converting from protobuf: field: digest reason: FIELD_MISSING");
    EXPECT_EQ(node.log->snapshot(), (std::vector<std::string>{"subscribe", "dropped"}));
  }
}

TEST(ExecuteAndWait, CancellingTheWaitDropsTheSubscription) {
  FakeNode node;
  // Shared with the completion handler, so the outcome reaches this thread through a future.
  auto done = std::make_shared<std::promise<runtime::Outcome<WaitResult>>>();
  auto op = runtime::spawn(
      [&node]() -> asio::awaitable<WaitResult> {
        co_return co_await execute_transaction_and_wait_for_checkpoint(node, request_with_digest(), 10s);
      },
      [done](runtime::Outcome<WaitResult> outcome) { done->set_value(std::move(outcome)); });
  auto deadline = Clock::now() + 10s;
  while (node.log->snapshot().size() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  op->cancel();
  auto future = done->get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  auto outcome = future.get();
  // Cancelling produces a cancelled outcome instead of a result, and the feed is still dropped.
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(node.log->snapshot(), (std::vector<std::string>{"subscribe", "execute", "dropped"}));
}

}  // namespace
}  // namespace vorn::client
