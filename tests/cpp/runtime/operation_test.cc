/*
 * Tests the runtime's worker threads and the operations spawned on them. Each test posts or spawns
 * work, then waits on a promise for at most kPatience before checking the result. An operation
 * hands its Outcome to the completion callback given to spawn; the Outcome carries a value, a
 * failure text, or flags for cancellation, out of memory and a failed thread start. Cancellation
 * is tried during a wait, after the end, and in many spawns racing their ends.
 */
#include "runtime/operation.h"

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "wait.h"

namespace vorn::runtime {
namespace {

using namespace std::chrono_literals;
using testing::kPatience;

TEST(Runtime, RunsOnWorkerThreads) {
  EXPECT_GE(worker_count(), 2u);
  // The test thread is not a worker; only work posted to io_context() runs on one.
  EXPECT_FALSE(on_worker_thread());
  std::promise<bool> seen;
  asio::post(io_context(), [&] { seen.set_value(on_worker_thread()); });
  auto result = seen.get_future();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// A child forked after the runtime started knows it inherited it; the parent
// does not.
TEST(Runtime, AForkedChildKnowsItInheritedTheRuntime) {
  (void)io_context();  // started here
  // This is the process that started the runtime, so it inherited nothing.
  EXPECT_FALSE(inherited_through_fork());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, 0 when it sees the runtime as inherited; _exit
  // skips the atexit handlers it shares with the parent.
  if (child == 0) ::_exit(inherited_through_fork() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The fork leaves the parent's own answer unchanged.
  EXPECT_FALSE(inherited_through_fork());
}

TEST(Operation, DeliversTheValueOnItsStrand) {
  std::promise<Outcome<std::string>> done;
  auto op = spawn(
      [text = std::string("seven")]() -> asio::awaitable<std::string> {
        // The sleep makes the value arrive after a wait rather than in the first segment.
        co_await sleep_for(1ms);
        co_return text + "!";
      },
      [&done](Outcome<std::string> outcome) { done.set_value(std::move(outcome)); });
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  auto outcome = result.get();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome.value, "seven!");
  // Once the outcome has been delivered, the operation reports itself finished.
  EXPECT_TRUE(op->finished());
}

TEST(Operation, DeliversAnExceptionAsItsOutcome) {
  std::promise<Outcome<void>> done;
  spawn(
      []() -> asio::awaitable<void> {
        // The unreachable co_return makes the lambda a coroutine, so the throw happens inside the
        // operation's body rather than in the call that builds it.
        throw std::runtime_error("broken");
        co_return;
      },
      [&done](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  auto outcome = result.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.failure, "broken");
}

// An allocation that failed in the body ends the operation as such, not as a
// fault.
TEST(Operation, DeliversAFailedAllocationAsOutOfMemory) {
  std::promise<Outcome<void>> done;
  spawn(
      []() -> asio::awaitable<void> {
        throw std::bad_alloc();
        co_return;
      },
      [&done](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  auto outcome = result.get();
  ASSERT_FALSE(outcome.ok());
  // A bad_alloc sets out_of_memory and not thread_start_failed.
  EXPECT_TRUE(outcome.out_of_memory);
  EXPECT_FALSE(outcome.thread_start_failed);
}

// A handler that throws (an allocation that failed in it) ends neither the
// process nor the worker that ran it: every worker goes on with what is
// posted after it.
TEST(Runtime, AHandlerThatThrowsLeavesTheWorkersRunning) {
  // There are twice as many throwing handlers as workers, each posted before the handler that is
  // checked.
  for (std::size_t i = 0; i < 2 * worker_count(); ++i) asio::post(io_context(), [] { throw std::bad_alloc(); });
  std::promise<void> ran;
  asio::post(io_context(), [&ran] { ran.set_value(); });
  auto result = ran.get_future();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  // One further post per worker, each awaited before the next is posted.
  for (std::size_t i = 0; i < worker_count(); ++i) {
    std::promise<void> again;
    asio::post(io_context(), [&again] { again.set_value(); });
    ASSERT_EQ(again.get_future().wait_for(kPatience), std::future_status::ready);
  }
}

TEST(Operation, CancelEndsThePendingWaitAndLaterWaits) {
  std::promise<Outcome<int>> done;
  std::atomic<int> reached{0};
  auto op = spawn(
      [&reached]() -> asio::awaitable<int> {
        reached = 1;
        try {
          // An hour-long sleep can only end through cancel; the catch swallows that, so the
          // following wait shows what cancellation does next.
          co_await sleep_for(1h);
        } catch (...) {
          reached = 2;
        }
        // Cancellation is terminal: the next wait throws at once.
        co_await sleep_for(1ms);
        co_return 1;
      },
      [&done](Outcome<int> outcome) { done.set_value(std::move(outcome)); });
  // Cancel only once the body has reached its wait.
  ASSERT_TRUE(testing::eventually([&] { return reached.load() == 1; }));
  op->cancel();
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  auto outcome = result.get();
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(outcome.value.has_value());
  // reached being 2 shows the first wait threw; an outcome that is cancelled with no value shows
  // the second sleep threw too, since co_return 1 never ran.
  EXPECT_EQ(reached.load(), 2);
}

TEST(Operation, CancelAfterTheEndDoesNothing) {
  std::promise<Outcome<int>> done;
  auto op = spawn([]() -> asio::awaitable<int> { co_return 3; },
                  [&done](Outcome<int> outcome) { done.set_value(std::move(outcome)); });
  auto result = done.get_future();
  ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(*result.get().value, 3);
  // Two cancels after the end; a post to the operation's strand must still run afterwards.
  op->cancel();
  op->cancel();
  std::promise<void> drained;
  asio::post(op->strand(), [&] { drained.set_value(); });
  EXPECT_EQ(drained.get_future().wait_for(kPatience), std::future_status::ready);
}

TEST(Operation, ManyCancelsRacingTheEnd) {
  constexpr int kCount = 500;
  std::atomic<int> finished{0};
  std::vector<std::shared_ptr<Operation>> ops;
  for (int i = 0; i < kCount; ++i) {
    ops.push_back(spawn(
        [i]() -> asio::awaitable<int> {
          // Odd i sleep 1 to 49 microseconds, while even i end without waiting, so ends fall
          // before, during and after the cancels.
          if (i % 2) co_await sleep_for(std::chrono::microseconds(i % 50));
          co_return i;
        },
        [&finished](Outcome<int>) { ++finished; }));
    if (i % 3 == 0) ops.back()->cancel();
  }
  // Every third operation was already cancelled right after its spawn; now each one is cancelled,
  // some a second time.
  for (auto& op : ops) op->cancel();
  // All 500 callbacks must run, whether their operation was cancelled or had already ended.
  ASSERT_TRUE(testing::eventually([&] { return finished.load() == kCount; }));
}

}  // namespace
}  // namespace vorn::runtime
