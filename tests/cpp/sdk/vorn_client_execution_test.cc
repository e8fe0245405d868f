// The SDK client's execution road over a scripted node: sign and execute with its
// checkpoint wait (success, failure, time-out, cancellation), a kind completed with
// its gas and executed, and the plain execute and simulate calls.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/decode.h"
#include "rpc/methods.h"
#include "scripted_node.h"
#include "support/run_operation.h"

namespace vorn::sdk::testing {
namespace {

using namespace std::chrono_literals;
using client::CallReply;
using net::Status;
using vorn::testing::run_operation;

TEST_F(SdkClient, SignAndExecuteReturnsTheEffectsOnceTheCheckpointListsIt) {
  // within(10s) allows a 10 s checkpoint wait; the default script lists the digest and answers
  // success, so the wait ends once the feed lists it.
  auto [op, future] = start_with<EffectsResult>(within(10s), sign_and_execute);
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value->ok()) << outcome.value->error().message();
  Keypair key = signer();
  // The digest is rebuilt from the same fixed signer's transfer, which ties the returned effects
  // to the submitted transaction.
  EXPECT_EQ((*outcome.value)->v1().transaction_digest, transfer(key.address()).digest());
  // Once the operation has ended, no subscription stays open and every writer permit is back, so
  // both the feed and the lock were released.
  EXPECT_EQ(counters_->feeds_alive, 0);
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

TEST_F(SdkClient, AFailedExecutionIsTransactionFailedWithTheLabel) {
  // With success false the execution side answers with an InsufficientGas failure, and the message
  // carries the "TransferCoin" label passed by sign_and_execute.
  reset({.list_digest = true, .answer = true, .success = false});
  auto [op, future] = start_with<EffectsResult>(within(10s), sign_and_execute);
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome.value->ok());
  EXPECT_EQ(outcome.value->error().kind(), ErrorKind::TransactionFailed);
  EXPECT_EQ(outcome.value->error().message(),
            "Transaction failed: TransferCoin failed: Failure { error: InsufficientGas }");
}

TEST_F(SdkClient, ATimedOutWaitIsAGrpcErrorAndHoldsTheLockUntilThen) {
  // The subscription never lists the digest, so only the 300 ms limit can end the wait.
  reset({.list_digest = false});
  auto [op, future] = start_with<EffectsResult>(within(300ms), sign_and_execute);
  // Waiting for the submission means the execution already holds the lock when the chain-name call
  // asks for it.
  ASSERT_TRUE(eventually([&] { return counters_->submissions == 1; }));
  auto started = Clock::now();
  auto name =
      start<base::Result<std::string, Status>>([](VornClient c) { return c.call(&client::Client::get_chain_name); });
  // One waiter on the lock shows that the chain-name call is queued behind the execution's
  // checkpoint wait.
  ASSERT_TRUE(eventually([&] { return lock_->waiting() == 1; }));
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome.value->ok());
  EXPECT_EQ(outcome.value->error().message(),
            "gRPC error: status: Internal, message: \"Transaction executed but checkpoint wait timed out\", details: "
            "[], metadata: MetadataMap { headers: {} }");
  ASSERT_EQ(name.second.wait_for(20s), std::future_status::ready);
  // The chain-name call can finish only after the time-out frees the lock; started is read after
  // the submission, when part of the 300 ms has already gone, hence the lower bound of 250 ms.
  EXPECT_GE(Clock::now() - started, 250ms);
  // The submission is counted on the execution side, not in FakeCalls' log, so the one logged
  // entry is the chain-name call.
  EXPECT_EQ(calls_->log().size(), 1u);
}

TEST_F(SdkClient, CancellingSignAndExecuteInTheWaitReleasesTheLockAndDropsTheSubscription) {
  reset({.list_digest = false});
  auto [op, future] = start_with<EffectsResult>(within(10s), sign_and_execute);
  ASSERT_TRUE(eventually([&] { return counters_->submissions == 1; }));
  auto name =
      start<base::Result<std::string, Status>>([](VornClient c) { return c.call(&client::Client::get_chain_name); });
  ASSERT_TRUE(eventually([&] { return lock_->waiting() == 1; }));
  EXPECT_EQ(counters_->feeds_alive, 1);
  // Cancelling during the wait ends the operation as cancelled, closes the feed and passes the
  // lock to the queued chain-name call, which then succeeds.
  op->cancel();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(future.get().cancelled);
  EXPECT_EQ(counters_->feeds_alive, 0);
  ASSERT_EQ(name.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(name.second.get().ok());
  EXPECT_EQ(calls_->log().size(), 1u);
}

TEST_F(SdkClient, AKindIsCompletedWithTheLargestCoinThenSignedAndExecutedUnderItsName) {
  const types::VornAddress sender = signer().address();
  const std::string listing(rpc::methods::kListOwnedObjects);
  const types::TransactionKind kind{types::kind::SetCommissionRate{5}};
  auto run = [&] {
    return start<EffectsResult>([kind](VornClient c) { return c.sign_and_execute_kind(kind, signer()); }).second.get();
  };

  // Balances 5 and 9 on one page: the client should take coin 2, the larger one, as gas.
  calls_->script(listing, Scripted{0ms, CallReply{page({coin(1, 5, sender), coin(2, 9, sender)}, std::nullopt), {}}});
  auto executed = run();
  ASSERT_TRUE(executed.value->ok()) << executed.value->error().message();
  // The data is built by hand from the kind, the sender and coin 2's reference; equal digests show
  // that the client completed the kind with that gas.
  auto expected = types::TransactionData::v1(kind, sender, {*coin(2, 9, sender).compute_object_reference()});
  EXPECT_EQ((*executed.value)->v1().transaction_digest, expected.digest());

  // This run's execution side answers InsufficientGas, and the label in the message is the kind's
  // name, SetCommissionRate.
  reset({.success = false});
  calls_->script(listing, Scripted{0ms, CallReply{page({coin(1, 5, sender)}, std::nullopt), {}}});
  auto failed = run();
  ASSERT_FALSE(failed.value->ok());
  EXPECT_EQ(failed.value->error().message(),
            "Transaction failed: SetCommissionRate failed: Failure { error: InsufficientGas }");

  reset({});
  // An empty listing leaves no coin, so the client fails with the no-gas text before it submits
  // anything.
  calls_->script(listing, Scripted{0ms, CallReply{page({}, std::nullopt), {}}});
  auto no_gas = run();
  ASSERT_FALSE(no_gas.value->ok());
  EXPECT_EQ(no_gas.value->error().message(), "Data error: No gas object found for address " + sender.to_string() +
                                                 ". Please ensure the address has coins.");
  // Checked after the no-gas run, which failed while still choosing gas.
  EXPECT_EQ(counters_->submissions, 0);
}

TEST_F(SdkClient, ExecuteSendsTheSignaturesAndSimulateNone) {
  Keypair key = signer();
  auto data = transfer(key.address());
  std::string digest = data.digest().to_string();
  // These replies go through FakeCalls by method path: execute gets a failed effects reply and
  // simulate a successful one, and neither waits for a checkpoint.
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
  EXPECT_FALSE((*executed.value)->effects.v1().status.is_success());  // a failed status is a normal result
  using Simulated = base::Result<client::SimulationResult, Status>;
  auto simulated = run_operation([c = *client_, data]() -> asio::awaitable<Simulated> {
    co_return co_await c.call(&client::Client::simulate_transaction, client::WireChecked(data));
  });
  ASSERT_TRUE(simulated.value->ok()) << simulated.value->error().message();

  auto log = calls_->log();
  ASSERT_EQ(log.size(), 2u);
  // The log keeps the calls in order: the execute request carries the single signature, the
  // transaction's digest and a three-path read mask whose last path is "objects".
  auto execute = rpc::decode<rpc::ExecuteTransactionRequest>(log[0].request);
  ASSERT_TRUE(execute.ok());
  ASSERT_EQ(execute->signatures_size(), 1);
  EXPECT_EQ(execute->transaction().digest(), digest);
  ASSERT_EQ(execute->read_mask().paths_size(), 3);
  EXPECT_EQ(execute->read_mask().paths(2), "objects");
  auto simulate = rpc::decode<rpc::SimulateTransactionRequest>(log[1].request);
  ASSERT_TRUE(simulate.ok());
  EXPECT_EQ(simulate->transaction().digest(), digest);
  // Simulate sends no signatures and leaves the mode unset; its three-path mask starts with
  // "transaction.effects".
  EXPECT_FALSE(simulate->has_mode());
  ASSERT_EQ(simulate->read_mask().paths_size(), 3);
  EXPECT_EQ(simulate->read_mask().paths(0), "transaction.effects");
  EXPECT_EQ(counters_->feeds_opened, 0);  // no wait
}

}  // namespace
}  // namespace vorn::sdk::testing
