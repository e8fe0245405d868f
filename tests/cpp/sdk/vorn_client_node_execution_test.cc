// The SDK client's execution against the fake full node: the checkpoint seen
// before or after the reply, a failed execution, no checkpoint within the
// wait, a subscription that closes, fails or is refused, a rejected
// submission, and the wait's length.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "node_client.h"
#include "support/run_operation.h"

namespace vorn::sdk::testing {
namespace {

using namespace std::chrono_literals;
using vorn::testing::run_operation;

TEST_F(SdkClientAtNode, ExecutesASignedTransferAndSeesItsCheckpoint) {
  // Both orders of checkpoint and execution reply must end in success, and the fixture is reused
  // across the passes.
  for (const char* mode : {"after", "before"}) {
    SCOPED_TRACE(mode);
    // Clearing first lets the second pass expect exactly one subscription and one execution in the
    // log rather than two of each.
    node_->command({{"cmd", "clear"}});
    execution({{"checkpoint", mode}, {"decoy", true}});
    auto result = execute_transfer();
    ASSERT_TRUE(result.ok()) << result.error().message();
    auto executions = node_->command({{"cmd", "executions"}})["executions"];
    ASSERT_FALSE(executions.empty());
    // An empty problems array means the fake node found nothing wrong in the execution it
    // received.
    EXPECT_EQ(executions.back()["problems"], Json::array());
    // The returned effects must belong to the transaction the node last executed, compared by
    // digest text.
    EXPECT_EQ(result->v1().transaction_digest.to_string(), executions.back()["digest"].get<std::string>());
    auto subscribe = calls_of(kSubscribe);
    auto execute = calls_of(kExecute);
    ASSERT_EQ(subscribe.size(), 1u);
    ASSERT_EQ(execute.size(), 1u);
    // The subscription must arrive no later than the execution request, or a checkpoint pushed
    // just after the reply could be missed.
    EXPECT_LE(subscribe[0]["arrived"].get<double>(), execute[0]["arrived"].get<double>());
  }
}

TEST_F(SdkClientAtNode, AFailedExecutionIsReportedOnceItsCheckpointWasSeen) {
  execution({{"checkpoint", "after"}, {"success", false}});
  auto result = execute_transfer();
  ASSERT_FALSE(result.ok());
  // The failure surfaces as TransactionFailed only once the checkpoint is seen; only the text's
  // prefix is fixed, not the node's error detail after it.
  EXPECT_EQ(result.error().kind(), ErrorKind::TransactionFailed);
  EXPECT_TRUE(result.error().message().starts_with("Transaction failed: TransferCoin failed: Failure { error: "))
      << result.error().message();
}

TEST_F(SdkClientAtNode, AFailedExecutionWithoutCheckpointTimesOut) {
  execution({{"checkpoint", "never"}, {"success", false}});
  // With no checkpoint ever pushed, the wait can only end by timing out, so the execution's own
  // failure never shows; 300 ms keeps that quick.
  auto result = execute_transfer(300ms);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "gRPC error: status: Internal, message: \"Transaction executed but checkpoint wait timed out\", details: "
            "[], metadata: MetadataMap { headers: {} }");
}

TEST_F(SdkClientAtNode, AClosedSubscriptionIsAStreamError) {
  execution({{"checkpoint", "close"}});
  auto result = execute_transfer();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::Grpc);
  // The stream's Aborted status is nested inside the outer Internal one, so its quotes appear
  // escaped once more.
  EXPECT_EQ(result.error().message(),
            "gRPC error: status: Internal, message: \"Transaction executed but checkpoint stream had an error: "
            "status: Aborted, message: \\\"checkpoint stream ended unexpectedly\\\", details: [], metadata: "
            "MetadataMap { headers: {} }\", details: [], metadata: MetadataMap { headers: {} }");
}

TEST_F(SdkClientAtNode, AFailingSubscriptionIsAStreamErrorWithItsStatus) {
  // Status 14 is gRPC's Unavailable code; only the nested part of the message is checked.
  execution({{"checkpoint", "fail"}, {"stream_status", 14}, {"stream_message", "node going away"}});
  auto result = execute_transfer();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("checkpoint stream had an error: status: Unavailable, message: "
                                          "\\\"node going away\\\""),
            std::string::npos)
      << result.error().message();
}

TEST_F(SdkClientAtNode, ARefusedSubscriptionSubmitsNothing) {
  // Code 7 is gRPC's PermissionDenied.
  execution({{"refuse_subscription", 7}});
  auto result = execute_transfer();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message().starts_with(
      "gRPC error: status: Internal, message: \"RPC error: status: PermissionDenied, message: \\\"subscriptions "
      "refused\\\""))
      << result.error().message();
  // One subscription attempt and no execution show the subscription is opened before anything is
  // submitted, so a refused one costs no transaction.
  EXPECT_EQ(calls_of(kSubscribe).size(), 1u);
  EXPECT_TRUE(calls_of(kExecute).empty());
}

TEST_F(SdkClientAtNode, ARejectedSubmissionIsTheNodesStatusInsideTheWaitError) {
  // The node answers the execution with status 3, gRPC's InvalidArgument, while a checkpoint is
  // still scripted to follow.
  node_->script(kExecute, Json::array({{{"status", 3}, {"message", "bad signature"}}}));
  execution({{"checkpoint", "after"}});
  auto result = execute_transfer();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "gRPC error: status: Internal, message: \"RPC error: status: InvalidArgument, message: \\\"bad "
            "signature\\\", details: [], metadata: MetadataMap { headers: {} }\", details: [], metadata: "
            "MetadataMap { headers: {} }");
  // The node logs the subscription's end only when it notices the cancellation, so this polls
  // before reading the cancelled flag.
  ASSERT_TRUE(eventually([&] { return calls_of(kSubscribe).at(0)["finished"].is_number(); }));
  EXPECT_EQ(calls_of(kSubscribe).at(0)["cancelled"], true);
}

TEST_F(SdkClientAtNode, TheWaitLastsThirtySecondsFromTheExecutionReply) {
  // The reply comes 0.5 s late and no checkpoint is ever pushed, so only the timeout ends the
  // wait.
  execution({{"checkpoint", "never"}, {"reply_delay", 0.5}});
  VornClient client = *client_;
  auto started = std::chrono::steady_clock::now();
  // The 60 s limit on the operation leaves room for the 30 s wait plus the reply delay.
  auto outcome = run_operation([client] { return sign_and_execute(client); }, 60s);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome.value->ok());
  EXPECT_NE(outcome.value->error().message().find("Transaction executed but checkpoint wait timed out"),
            std::string::npos);
  // 0.5 s of reply delay plus 30 s of wait gives the 30.5 s floor, showing the clock starts at the
  // reply and not at submission.
  EXPECT_GE(waited, 30500ms);
  EXPECT_LT(waited, 45s);
}

}  // namespace
}  // namespace vorn::sdk::testing
