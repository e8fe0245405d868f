// The SDK client's lock over a scripted node under a storm of cancellations:
// queries and sign-and-execute calls cancelled at random, in the queue and in
// flight, leave nothing held and the client serving the next call.
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/methods.h"
#include "scripted_node.h"
#include "support/run_operation.h"

namespace vorn::sdk::testing {
namespace {

using namespace std::chrono_literals;
using vorn::testing::run_operation;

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
      auto [op, future] = start_with<EffectsResult>(within(i % 20 == 0 ? 1h : 5ms), sign_and_execute);
      operations.push_back(op);
      executions.push_back(std::move(future));
    } else {
      auto [op, future] = start<TargetsResult>([](VornClient c) { return targets_page(c, 1); });
      operations.push_back(op);
      queries.push_back(std::move(future));
    }
    if (random() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    if (random() % 2 == 0) operations[random() % operations.size()]->cancel();
  }
  for (auto& op : operations) {
    if (random() % 4 != 0) op->cancel();
  }
  // What is left finishes by itself except the never-ending waits: cancel them all at the end.
  std::this_thread::sleep_for(100ms);
  for (auto& op : operations) op->cancel();
  for (auto& future : queries) ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  for (auto& future : executions) ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return calls_->in_flight() == 0 && counters_->feeds_alive == 0; }));
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
  EXPECT_EQ(lock_->waiting(), 0u);
  EXPECT_EQ(calls_->most_in_flight(), 1);

  auto after =
      run_operation([c = *client_]() -> asio::awaitable<TargetsResult> { co_return co_await targets_page(c, 9); });
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after.value->ok());
}

}  // namespace
}  // namespace vorn::sdk::testing
