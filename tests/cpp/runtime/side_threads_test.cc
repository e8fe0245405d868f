// Work handed to the side threads: cancelled while queued, it is skipped and
// its operation ends at once; cancelled while running, its operation waits
// for it; hashing works run side by side on threads of their own.
#include "runtime/side_threads.h"

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "runtime/operation.h"
#include "runtime/runtime.h"
#include "wait.h"

namespace vorn::runtime {
namespace {

using namespace std::chrono_literals;
using testing::kPatience;

using Runner = asio::awaitable<void> (*)(std::function<void()>);

// An operation that hands `work` over with `run`; its outcome arrives in
// `ended`, which outlives a wait that timed out.
struct HandedOver {
  std::shared_ptr<std::promise<Outcome<void>>> ended = std::make_shared<std::promise<Outcome<void>>>();
  std::shared_future<Outcome<void>> outcome = ended->get_future().share();
  std::shared_ptr<Operation> op;

  HandedOver(Runner run, std::function<void()> work) {
    op = spawn([run, work]() -> asio::awaitable<void> { co_await run(work); },
               [ended = ended](Outcome<void> outcome) { ended->set_value(std::move(outcome)); });
  }
  bool ended_within(std::chrono::milliseconds limit) const {
    return outcome.wait_for(limit) == std::future_status::ready;
  }
};

// Work that runs until released.
struct Blocker {
  std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);

  std::function<void()> work() const {
    return [released = released, started = started, finished = finished] {
      started->store(true);
      released.wait_for(kPatience);
      finished->store(true);
    };
  }
};

class SideThreads : public ::testing::TestWithParam<Runner> {};

TEST_P(SideThreads, WorkCancelledWhileQueuedIsSkippedAndItsOperationEndsAtOnce) {
  // Every thread of the kind busy, so the next work queues.
  std::size_t threads = GetParam() == &run_on_set_up_thread ? 1 : hashing_thread_count();
  Blocker blocker;
  std::vector<std::unique_ptr<HandedOver>> busy;
  for (std::size_t i = 0; i < threads; ++i) busy.push_back(std::make_unique<HandedOver>(GetParam(), blocker.work()));
  ASSERT_TRUE(testing::eventually([&] { return blocker.started->load(); }));

  auto skipped_ran = std::make_shared<std::atomic<bool>>(false);
  HandedOver queued(GetParam(), [skipped_ran] { skipped_ran->store(true); });
  queued.op->cancel();
  // Ends while every thread is still busy: it waited for no work.
  ASSERT_TRUE(queued.ended_within(kPatience));
  EXPECT_TRUE(queued.outcome.get().cancelled);
  EXPECT_FALSE(blocker.finished->load());

  blocker.release->set_value();
  for (auto& handed : busy) ASSERT_TRUE(handed->ended_within(kPatience));
  // Work queued after the skipped one runs; the skipped one never did.
  auto later_ran = std::make_shared<std::atomic<bool>>(false);
  HandedOver later(GetParam(), [later_ran] { later_ran->store(true); });
  ASSERT_TRUE(later.ended_within(kPatience));
  EXPECT_TRUE(later.outcome.get().ok());
  EXPECT_TRUE(later_ran->load());
  EXPECT_FALSE(skipped_ran->load());
}

TEST_P(SideThreads, AnOperationCancelledWhileItsWorkRunsWaitsForTheWork) {
  Blocker blocker;
  HandedOver running(GetParam(), blocker.work());
  ASSERT_TRUE(testing::eventually([&] { return blocker.started->load(); }));
  running.op->cancel();
  EXPECT_FALSE(running.ended_within(50ms));
  blocker.release->set_value();
  ASSERT_TRUE(running.ended_within(kPatience));
  EXPECT_TRUE(blocker.finished->load());
}

TEST_P(SideThreads, WhatTheWorkThrowsIsThrownInTheOperation) {
  HandedOver failing(GetParam(), [] { throw std::runtime_error("work failed"); });
  ASSERT_TRUE(failing.ended_within(kPatience));
  EXPECT_FALSE(failing.outcome.get().cancelled);
  EXPECT_EQ(failing.outcome.get().failure, "work failed");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SideThreads, ::testing::Values(&run_on_set_up_thread, &run_on_hashing_threads),
                         [](const auto& info) { return info.index == 0 ? "SetUp" : "Hashing"; });

// Hashing works run side by side, one per hashing thread, on threads named
// for them that are no runtime workers.
TEST(HashingThreads, RunWorksSideBySideOffTheWorkers) {
  const std::size_t threads = hashing_thread_count();
  ASSERT_GE(threads, 1u);
  ASSERT_LE(threads, 4u);
  auto arrived = std::make_shared<std::atomic<std::size_t>>(0);
  auto names = std::make_shared<std::vector<std::string>>(threads);
  auto on_worker = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::unique_ptr<HandedOver>> works;
  for (std::size_t i = 0; i < threads; ++i) {
    works.push_back(std::make_unique<HandedOver>(&run_on_hashing_threads, [=] {
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      (*names)[i] = name;
      if (on_worker_thread()) on_worker->store(true);
      // Every work waits until all have started: they can only all finish
      // when each has a thread of its own.
      arrived->fetch_add(1);
      testing::eventually([&] { return arrived->load() == threads; });
    }));
  }
  for (auto& work : works) ASSERT_TRUE(work->ended_within(kPatience));
  EXPECT_EQ(arrived->load(), threads);
  EXPECT_FALSE(on_worker->load());
  for (const std::string& name : *names) EXPECT_EQ(name, "vorn-hash");
  for (auto& work : works) EXPECT_TRUE(work->outcome.get().ok());
}

}  // namespace
}  // namespace vorn::runtime
