// The SDK client against the fake full node: execution with checkpoint
// confirmation, the lock's order and scope, cancellation.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../types/sample_kinds.h"
#include "rpc/methods.h"
#include "runtime/operation.h"
#include "sdk/keypair.h"
#include "sdk/vorn_client.h"
#include "support/double_process.h"
#include "support/run_operation.h"

namespace vorn::sdk {
namespace {

using namespace std::chrono_literals;
using testing::DoubleProcess;
using vorn::testing::run_operation;
using Json = nlohmann::json;
using EffectsResult = base::Result<types::TransactionEffects, Error>;

// Method names as they appear in the fake node's log entries, which calls_of matches against.
const std::string kSubscribe(rpc::methods::kSubscribeCheckpoints);
const std::string kExecute(rpc::methods::kExecuteTransaction);
const std::string kServiceInfo(rpc::methods::kGetServiceInfo);

// Polls every 2 ms until the condition holds or the limit passes; the condition runs at least
// once, and false means it never held in time.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// T must have a fixed-size bytes array; every byte gets the same value.
template <class T>
T filled(std::uint8_t byte) {
  T value;
  value.bytes.fill(byte);
  return value;
}

// The digest byte is one more than the id byte, so reference(3, 6) has id bytes 3 and digest bytes
// 4; a byte of 255 wraps the digest to 0.
types::ObjectRef reference(std::uint8_t byte, std::uint64_t version) {
  return types::ObjectRef{filled<types::ObjectID>(byte), types::Version{version},
                          filled<types::ObjectDigest>(byte + 1)};
}

// The secret bytes run i * 7 + 1, from 1 up to 218 at index 31, so every call yields the same key
// and address and each coroutine can build its own.
Keypair signer() {
  std::array<std::uint8_t, 32> secret{};
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // value() assumes this fixed secret is accepted.
  return std::move(Keypair::from_secret_key(secret)).value();
}

// Moves coin reference(1, 5) to the address of all 9s, paying gas from reference(3, 6).
types::TransactionData transfer(const Keypair& key, std::uint64_t amount = 77) {
  return types::TransactionData::v1({types::kind::TransferCoin{reference(1, 5), amount, filled<types::VornAddress>(9)}},
                                    key.address(), {reference(3, 6)});
}

class SdkClientAtNode : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test early if the fake node process cannot start.
    node_ = DoubleProcess::start("fake_node.py");
    ASSERT_NE(node_, nullptr);
    auto channel = net::ChannelClient::create(node_->address());
    ASSERT_TRUE(channel.ok());
    channel_.emplace(std::move(channel).value());
    // client_ waits the library's default checkpoint limit, which the thirty-second test measures.
    client_.emplace(within(client::kCheckpointWaitLimit));
  }

  // A client over the same channel and lock whose executions wait at most
  // `limit` for their checkpoint.
  VornClient within(std::chrono::steady_clock::duration limit) {
    // Every client made here shares the fixture's channel and lock_, so a call from one can be
    // held up by an execution from another.
    return VornClient(VornClient::full_node_over(*channel_, limit, lock_));
  }

  void execution(Json script) {
    // The node must answer ok true, or the script was not accepted and the test stops.
    script["cmd"] = "execution";
    ASSERT_EQ(node_->command(script)["ok"], true);
  }

  // Each call builds a fresh client with its own wait limit, 10 s by default, over the shared
  // lock.
  EffectsResult sign_and_execute(std::chrono::steady_clock::duration limit = 10s, std::uint64_t amount = 77) {
    VornClient client = within(limit);
    auto outcome = run_operation([client, amount]() -> asio::awaitable<EffectsResult> {
      Keypair key = signer();
      auto data = transfer(key, amount);
      co_return co_await client.sign_and_execute(std::move(data), std::move(key), "TransferCoin");
    });
    // An empty value means the operation never finished; it becomes a data error, so the test sees
    // a failure instead of dereferencing nothing.
    if (!outcome.value) return base::fail(Error::data("the operation did not end"));
    return std::move(*outcome.value);
  }

  // The node's log is fetched anew on each call, so polling through eventually sees entries as
  // they land.
  std::vector<Json> calls_of(const std::string& method) {
    std::vector<Json> calls;
    for (const auto& entry : node_->log()) {
      if (entry["method"] == method) calls.push_back(entry);
    }
    return calls;
  }

  std::unique_ptr<DoubleProcess> node_;
  std::optional<net::ChannelClient> channel_;
  // One lock per fixture, shared by client_ and by every client within() makes.
  std::shared_ptr<runtime::FairLock> lock_ = VornClient::FullNode::new_lock();
  std::optional<VornClient> client_;
};

TEST_F(SdkClientAtNode, ExecutesASignedTransferAndSeesItsCheckpoint) {
  // The node pushes the checkpoint either after or before the execution reply; a wait that misses
  // either order fails here.
  for (const char* mode : {"after", "before"}) {
    SCOPED_TRACE(mode);
    // Without this reset the second pass would count the first pass's calls too.
    node_->command({{"cmd", "clear"}});
    execution({{"checkpoint", mode}, {"decoy", true}});
    auto result = sign_and_execute();
    ASSERT_TRUE(result.ok()) << result.error().message();
    auto executions = node_->command({{"cmd", "executions"}})["executions"];
    ASSERT_FALSE(executions.empty());
    // The node records any problem it finds with an execution it received; none are expected.
    EXPECT_EQ(executions.back()["problems"], Json::array());
    EXPECT_EQ(result->v1().transaction_digest.to_string(), executions.back()["digest"].get<std::string>());
    auto subscribe = calls_of(kSubscribe);
    auto execute = calls_of(kExecute);
    ASSERT_EQ(subscribe.size(), 1u);
    ASSERT_EQ(execute.size(), 1u);
    // Subscribing first is what lets a checkpoint pushed before the reply still be caught.
    EXPECT_LE(subscribe[0]["arrived"].get<double>(), execute[0]["arrived"].get<double>());
  }
}

TEST_F(SdkClientAtNode, AFailedExecutionIsReportedOnceItsCheckpointWasSeen) {
  execution({{"checkpoint", "after"}, {"success", false}});
  auto result = sign_and_execute();
  ASSERT_FALSE(result.ok());
  // Even a failed execution is reported only after its checkpoint arrives.
  EXPECT_EQ(result.error().kind(), ErrorKind::TransactionFailed);
  EXPECT_TRUE(result.error().message().starts_with("Transaction failed: TransferCoin failed: Failure { error: "))
      << result.error().message();
}

TEST_F(SdkClientAtNode, AFailedExecutionWithoutCheckpointTimesOut) {
  execution({{"checkpoint", "never"}, {"success", false}});
  // A 300 ms limit, since this checkpoint never comes.
  auto result = sign_and_execute(300ms);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "gRPC error: status: Internal, message: \"Transaction executed but checkpoint wait timed out\", details: "
            "[], metadata: MetadataMap { headers: {} }");
}

TEST_F(SdkClientAtNode, AClosedSubscriptionIsAStreamError) {
  execution({{"checkpoint", "close"}});
  auto result = sign_and_execute();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::Grpc);
  // The stream's Aborted status sits inside the outer Internal one, hence the doubly escaped
  // quotes.
  EXPECT_EQ(result.error().message(),
            "gRPC error: status: Internal, message: \"Transaction executed but checkpoint stream had an error: "
            "status: Aborted, message: \\\"checkpoint stream ended unexpectedly\\\", details: [], metadata: "
            "MetadataMap { headers: {} }\", details: [], metadata: MetadataMap { headers: {} }");
}

TEST_F(SdkClientAtNode, AFailingSubscriptionIsAStreamErrorWithItsStatus) {
  // 14 is gRPC's Unavailable code, which the expected message names.
  execution({{"checkpoint", "fail"}, {"stream_status", 14}, {"stream_message", "node going away"}});
  auto result = sign_and_execute();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("checkpoint stream had an error: status: Unavailable, message: "
                                          "\\\"node going away\\\""),
            std::string::npos)
      << result.error().message();
}

TEST_F(SdkClientAtNode, ARefusedSubscriptionSubmitsNothing) {
  execution({{"refuse_subscription", 7}});
  auto result = sign_and_execute();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message().starts_with(
      "gRPC error: status: Internal, message: \"RPC error: status: PermissionDenied, message: \\\"subscriptions "
      "refused\\\""))
      << result.error().message();
  EXPECT_EQ(calls_of(kSubscribe).size(), 1u);
  // Nothing is submitted once the subscription is refused.
  EXPECT_TRUE(calls_of(kExecute).empty());
}

TEST_F(SdkClientAtNode, TheLockIsHeldThroughTheWait) {
  // The checkpoint is pushed 0.4 s after the execution request arrives.
  execution({{"checkpoint", "after"}, {"after_delay", 0.4}});
  VornClient client = *client_;
  // The execution runs on its own thread so this thread can issue a competing query.
  auto execution_done = std::async(std::launch::async, [this] { return sign_and_execute(); });
  // Waiting until the execution is logged makes the query below start while the execution holds
  // the lock.
  ASSERT_TRUE(eventually([&] { return calls_of(kExecute).size() == 1; }));
  // This blocks until the lock is free; get_chain_name's request shows up in the log as
  // kServiceInfo.
  auto name = run_operation([client]() -> asio::awaitable<base::Result<std::string, net::Status>> {
    co_return co_await client.call(&client::Client::get_chain_name);
  });
  auto executed = execution_done.get();
  ASSERT_TRUE(executed.ok()) << executed.error().message();
  auto info = calls_of(kServiceInfo);
  auto execute = calls_of(kExecute);
  // One service-info call shows the query ran once, and the timing check below shows it ran after
  // the wait.
  ASSERT_EQ(info.size(), 1u);
  ASSERT_EQ(calls_of(kSubscribe).size(), 1u);
  // The query reached the node only once the wait had seen its checkpoint,
  // pushed 0.4 s after the execution request arrived (the subscription's own end is
  // logged by the node whenever it notices the client's cancellation).
  EXPECT_GE(info[0]["arrived"].get<double>(), execute[0]["arrived"].get<double>() + 0.35);
}

TEST_F(SdkClientAtNode, CancellingTheWaitCancelsTheSubscriptionAndReleasesTheLock) {
  // No checkpoint ever comes, so only cancellation can end this wait.
  execution({{"checkpoint", "never"}});
  VornClient client = *client_;
  // Shared ownership keeps the promise alive for the completion callback whenever it runs.
  auto done = std::make_shared<std::promise<runtime::Outcome<EffectsResult>>>();
  auto op = runtime::spawn(
      [client]() -> asio::awaitable<EffectsResult> {
        Keypair key = signer();
        auto data = transfer(key);
        co_return co_await client.sign_and_execute(std::move(data), std::move(key), "TransferCoin");
      },
      [done](runtime::Outcome<EffectsResult> outcome) { done->set_value(std::move(outcome)); });
  // Cancelling only after the execution's reply is logged makes the cancel land in the checkpoint
  // wait rather than in submission.
  ASSERT_TRUE(eventually([&] {
    return calls_of(kExecute).size() == 1 && calls_of(kExecute)[0]["finished"].is_number();
  }));
  op->cancel();
  auto future = done->get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  // The outcome is marked cancelled rather than carrying an error result.
  EXPECT_TRUE(future.get().cancelled);
  // The node notices the cancelled subscription on its own schedule, so its end is polled for.
  ASSERT_TRUE(eventually([&] { return calls_of(kSubscribe)[0]["finished"].is_number(); }));
  EXPECT_EQ(calls_of(kSubscribe)[0]["cancelled"], true);
  // This query would block if the cancelled wait still held the lock.
  auto name = run_operation([client]() -> asio::awaitable<base::Result<std::string, net::Status>> {
    co_return co_await client.call(&client::Client::get_chain_name);
  });
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(calls_of(kServiceInfo).size(), 1u);
}

TEST_F(SdkClientAtNode, ARejectedSubmissionIsTheNodesStatusInsideTheWaitError) {
  // The node's next execution call replies with status 3, InvalidArgument.
  node_->script(kExecute, Json::array({{{"status", 3}, {"message", "bad signature"}}}));
  execution({{"checkpoint", "after"}});
  auto result = sign_and_execute();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "gRPC error: status: Internal, message: \"RPC error: status: InvalidArgument, message: \\\"bad "
            "signature\\\", details: [], metadata: MetadataMap { headers: {} }\", details: [], metadata: "
            "MetadataMap { headers: {} }");
  // After the rejected submission the subscription is cancelled rather than left open.
  ASSERT_TRUE(eventually([&] { return calls_of(kSubscribe).at(0)["finished"].is_number(); }));
  EXPECT_EQ(calls_of(kSubscribe).at(0)["cancelled"], true);
}

TEST_F(SdkClientAtNode, TheWaitLastsThirtySecondsFromTheExecutionReply) {
  // The reply comes 0.5 s late and no checkpoint follows, so the wait runs its full length.
  execution({{"checkpoint", "never"}, {"reply_delay", 0.5}});
  VornClient client = *client_;
  auto started = std::chrono::steady_clock::now();
  auto outcome = run_operation(
      [client]() -> asio::awaitable<EffectsResult> {
        Keypair key = signer();
        auto data = transfer(key);
        co_return co_await client.sign_and_execute(std::move(data), std::move(key), "TransferCoin");
      },
      60s);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome.value->ok());
  EXPECT_NE(outcome.value->error().message().find("Transaction executed but checkpoint wait timed out"),
            std::string::npos);
  // 0.5 s reply delay plus 30 s wait; the 45 s bound leaves slack for a slow machine.
  EXPECT_GE(waited, 30500ms);
  EXPECT_LT(waited, 45s);
}

// Data that the wire cannot carry faithfully: a SubmitData distance score of
// two values, a genesis object whose 3 content bytes hold no id.
std::vector<std::pair<types::TransactionData, std::string>> unwritable(const Keypair& key) {
  // std::get below throws unless sample 23 is a SubmitData kind.
  types::TransactionKind submit = types::testing::sample_kinds()[23];
  // Two values under shape {2}, where the wire form takes one.
  std::get<types::kind::SubmitData>(submit.value).value.distance_score = *types::VornTensor::create({0.5f, 1.0f}, {2});
  types::kind::GenesisTransaction genesis;
  // Three bytes cannot hold a 32-byte ObjectID.
  genesis.value.objects.emplace_back(types::ObjectData{types::ObjectType::Coin, types::Version{1},
                                                       std::vector<std::uint8_t>{1, 2, 3}},
                                     types::Owner::immutable(), types::TransactionDigest{});
  return {
      {types::TransactionData::v1(std::move(submit), key.address(), {reference(3, 6)}),
       "distance score must be a one-value tensor"},
      {types::TransactionData::v1({std::move(genesis)}, key.address(), {reference(3, 6)}),
       "object contents of 3 bytes hold no 32-byte ObjectID"},
  };
}

TEST_F(SdkClientAtNode, DataWithoutAFaithfulWireFormIsRefusedBeforeAnythingIsSent) {
  VornClient client = within(1s);
  for (auto& [data, text] : unwritable(signer())) {
    SCOPED_TRACE(text);
    auto executed = run_operation([client, data]() -> asio::awaitable<EffectsResult> {
      // The captured data is const inside the lambda, so it is copied before being moved.
      types::TransactionData copy = data;
      Keypair key = signer();
      std::string label = "SubmitData";
      co_return co_await client.sign_and_execute(std::move(copy), std::move(key), std::move(label));
    });
    ASSERT_TRUE(executed.ok());
    ASSERT_FALSE(executed.value->ok());
    // Refused during serialization, with the exact text of the case.
    EXPECT_EQ(executed.value->error().kind(), ErrorKind::Bcs);
    EXPECT_EQ(executed.value->error().message(), text);

    using Submitted = base::Result<client::ExecuteTransactionResult, net::Status>;
    auto submitted = run_operation([client, data]() -> asio::awaitable<Submitted> {
      // Signed locally; only the wire check stands between this transaction and the node.
      types::SignedTransaction signed_transaction = signer().sign_transaction(data);
      co_return co_await client.call(&client::Client::execute_transaction,
                                     client::WireChecked(std::move(signed_transaction)));
    });
    ASSERT_TRUE(submitted.ok());
    ASSERT_FALSE(submitted.value->ok());
    EXPECT_EQ(submitted.value->error().code(), net::Code::InvalidArgument);
    // Same text, carried in an InvalidArgument status.
    EXPECT_EQ(submitted.value->error().status_message(), text);

    using Simulated = base::Result<client::SimulationResult, net::Status>;
    auto simulated = run_operation([client, data]() -> asio::awaitable<Simulated> {
      types::TransactionData copy = data;
      co_return co_await client.call(&client::Client::simulate_transaction, client::WireChecked(std::move(copy)));
    });
    ASSERT_TRUE(simulated.ok());
    ASSERT_FALSE(simulated.value->ok());
    EXPECT_EQ(simulated.value->error().code(), net::Code::InvalidArgument);
    EXPECT_EQ(simulated.value->error().status_message(), text);
  }
  // Two cases times three paths, and not one log entry.
  EXPECT_EQ(node_->log(), Json::array());
}

TEST(SdkClientBuilder, AnUnreachableNodeIsFineAnUnreachableServiceIsNot) {
  using Built = base::Result<VornClient, Error>;
  // Nothing is expected to listen on this port.
  int port = testing::free_port();
  // Building against an unreachable node succeeds, so no connection to the node is needed during
  // build.
  auto lazy = run_operation([port]() -> asio::awaitable<Built> {
    co_return co_await VornClientBuilder().build("http://127.0.0.1:" + std::to_string(port));
  });
  ASSERT_TRUE(lazy.ok());
  EXPECT_TRUE(lazy.value->ok());
  // A side service that cannot be reached fails the build.
  auto build_with = [port](std::optional<std::string> VornClientBuilder::*service) {
    return run_operation([port, service]() -> asio::awaitable<Built> {
      VornClientBuilder builder;
      // The side service points at the same unreachable port as the node.
      builder.*service = "http://127.0.0.1:" + std::to_string(port);
      co_return co_await builder.build("http://127.0.0.1:" + std::to_string(port));
    });
  };
  auto refused = build_with(&VornClientBuilder::scoring_url);
  ASSERT_TRUE(refused.ok());
  ASSERT_FALSE(refused.value->ok());
  // An unreachable scoring service fails the build as RpcClientInit, with the init prefix.
  EXPECT_EQ(refused.value->error().kind(), ErrorKind::RpcClientInit);
  EXPECT_TRUE(refused.value->error().message().starts_with("Error initializing RPC client: "));
  // The faucet's failure is the transport text alone.
  auto no_faucet = build_with(&VornClientBuilder::faucet_url);
  ASSERT_TRUE(no_faucet.ok());
  ASSERT_FALSE(no_faucet.value->ok());
  // An unreachable faucet fails with kind Rpc and a non-empty message that lacks that prefix.
  EXPECT_EQ(no_faucet.value->error().kind(), ErrorKind::Rpc);
  EXPECT_FALSE(no_faucet.value->error().message().empty());
  EXPECT_FALSE(no_faucet.value->error().message().starts_with("Error initializing RPC client: "));
  // An empty URL fails the build too, with status Unknown inside the init prefix.
  auto malformed = run_operation([]() -> asio::awaitable<Built> { co_return co_await VornClientBuilder().build(""); });
  ASSERT_FALSE(malformed.value->ok());
  EXPECT_TRUE(malformed.value->error().message().starts_with("Error initializing RPC client: status: Unknown"))
      << malformed.value->error().message();
}

}  // namespace
}  // namespace vorn::sdk
