// The SDK client's lock over a scripted node: calls one at a time in the order they
// asked, waiters cancelled in the queue, reserved turns, the owned-object listing
// beside a held write lock (the storm of cancellations is in vorn_client_storm_test.cc).
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/methods.h"
#include "scripted_node.h"
#include "support/run_operation.h"

namespace vorn::sdk::testing {
namespace {

using namespace std::chrono_literals;
using client::CallReply;
using vorn::testing::run_operation;

TEST_F(SdkClient, UnaryCallsRunOneAtATimeInTheOrderTheyAsked) {
  const std::string path(rpc::methods::kListTargets);
  calls_->always(path, Scripted{20ms});
  std::vector<Pending<runtime::Outcome<TargetsResult>>> results;
  for (std::uint32_t i = 1; i <= 6; ++i) {
    results.push_back(start<TargetsResult>([i](VornClient c) { return targets_page(c, i); }).second);
    // The next one asks only once this one holds the lock or waits for it.
    ASSERT_TRUE(eventually([&] { return calls_->log().size() + lock_->waiting() == i; }));
  }
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(result.get().ok());
  }
  auto log = calls_->log();
  ASSERT_EQ(log.size(), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(page_size_of(log[i].request), i + 1);
  EXPECT_EQ(calls_->most_in_flight(), 1);
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

TEST_F(SdkClient, AWaiterCancelledInTheQueueNeverReachesTheNode) {
  const std::string path(rpc::methods::kListTargets);
  calls_->script(path, Scripted{150ms});
  auto first = start<TargetsResult>([](VornClient c) { return targets_page(c, 1); });
  ASSERT_TRUE(eventually([&] { return calls_->log().size() == 1; }));
  auto second = start<TargetsResult>([](VornClient c) { return targets_page(c, 2); });
  auto third = start<TargetsResult>([](VornClient c) { return targets_page(c, 3); });
  ASSERT_TRUE(eventually([&] { return lock_->waiting() == 2; }));
  second.first->cancel();
  ASSERT_EQ(second.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(second.second.get().cancelled);
  ASSERT_EQ(third.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(third.second.get().ok());
  EXPECT_TRUE(first.second.get().ok());
  auto log = calls_->log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(page_size_of(log[0].request), 1u);
  EXPECT_EQ(page_size_of(log[1].request), 3u);
}

TEST_F(SdkClient, ReservedTurnsAreServedInReservationOrderWhicheverOperationRunsFirst) {
  const std::string path(rpc::methods::kListTargets);
  calls_->always(path, Scripted{5ms});
  std::vector<VornClient> reserved;
  for (int i = 0; i < 6; ++i) reserved.push_back(client_->with_reserved_turn(LockMode::write));
  // A plain call asks later than every reservation.
  std::vector<Pending<runtime::Outcome<TargetsResult>>> results;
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
    VornClient reserved = client_->with_reserved_turn(mode);
    auto both = start_with<TargetsResult>(reserved, [owner](VornClient c) -> asio::awaitable<TargetsResult> {
      auto build = build_data(owner, std::nullopt);
      DataResult data = co_await build(c);
      EXPECT_TRUE(data.ok());
      co_return co_await targets_page(c, 1);
    });
    ASSERT_EQ(both.second.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(both.second.get().ok());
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
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(lock_->waiting(), 1u);
  copy.reset();
  ASSERT_EQ(waiting.second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waiting.second.get().ok());
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

}  // namespace
}  // namespace vorn::sdk::testing
