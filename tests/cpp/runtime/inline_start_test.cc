// Where strand work runs: at once on a thread that allows it (an operation's
// start, the network layer's completion thread), on the workers otherwise.
#include "runtime/inline_start.h"

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "runtime/operation.h"
#include "runtime/runtime.h"
#include "wait.h"

namespace vorn::runtime {
namespace {

using namespace std::chrono_literals;
using testing::kPatience;

struct Threads {
  std::thread::id first_segment;
  bool first_on_worker = false;
  bool after_on_worker = false;
};

// Spawns an operation that notes where it runs before and after a wait (by
// default a short sleep).
Outcome<Threads> run_noting_threads(bool inline_start, bool wait_is_moving_to_workers = false) {
  auto done = std::make_shared<std::promise<Outcome<Threads>>>();  // outlives a wait that timed out
  auto body = [wait_is_moving_to_workers]() -> asio::awaitable<Threads> {
    Threads seen;
    seen.first_segment = std::this_thread::get_id();
    seen.first_on_worker = on_worker_thread();
    if (wait_is_moving_to_workers) {
      co_await continue_on_workers();
    } else {
      co_await sleep_for(1ms);
    }
    seen.after_on_worker = on_worker_thread();
    co_return seen;
  };
  auto finished = [done](Outcome<Threads> outcome) { done->set_value(std::move(outcome)); };
  if (inline_start) {
    InlineStart here;
    spawn(body, finished);
  } else {
    spawn(body, finished);
  }
  auto result = done->get_future();
  EXPECT_EQ(result.wait_for(kPatience), std::future_status::ready);
  if (result.wait_for(0s) != std::future_status::ready) throw std::runtime_error("the operation did not end");
  return result.get();
}

TEST(InlineStart, AnOperationStartedHereRunsHereUntilItsFirstWaitThenOnAWorker) {
  auto outcome = run_noting_threads(true);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value->first_segment, std::this_thread::get_id());
  EXPECT_FALSE(outcome.value->first_on_worker);
  EXPECT_TRUE(outcome.value->after_on_worker);
}

TEST(InlineStart, WithoutItAnOperationStartsOnAWorker) {
  auto outcome = run_noting_threads(false);
  ASSERT_TRUE(outcome.ok());
  EXPECT_NE(outcome.value->first_segment, std::this_thread::get_id());
  EXPECT_TRUE(outcome.value->first_on_worker);
}

TEST(InlineStart, EndsWithItsScope) {
  { InlineStart here; }
  auto outcome = run_noting_threads(false);
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome.value->first_on_worker);
}

TEST(InlineStart, ContinuingOnWorkersLeavesTheStartingThreadAndStaysOnAWorker) {
  auto started_here = run_noting_threads(true, true);
  ASSERT_TRUE(started_here.ok());
  EXPECT_EQ(started_here.value->first_segment, std::this_thread::get_id());
  EXPECT_TRUE(started_here.value->after_on_worker);

  auto started_on_worker = run_noting_threads(false, true);
  ASSERT_TRUE(started_on_worker.ok());
  EXPECT_TRUE(started_on_worker.value->first_on_worker);
  EXPECT_TRUE(started_on_worker.value->after_on_worker);
}

// A post never runs at once, even where dispatches do; a dispatch runs at once
// on a thread that allows it for good, and is posted from any other.
TEST(InlineStart, PostsAlwaysGoToTheWorkersDispatchesRunAtOnceWhereAllowed) {
  Strand strand = make_strand();
  auto where = [&strand](bool allow, bool dispatch) {
    auto ran_here = std::make_shared<std::promise<bool>>();  // outlives a wait that timed out
    std::thread caller([&] {
      if (allow) allow_inline_strands();
      std::thread::id self = std::this_thread::get_id();
      auto note = [ran_here, self] { ran_here->set_value(std::this_thread::get_id() == self); };
      if (dispatch) {
        asio::dispatch(strand, note);
      } else {
        asio::post(strand, note);
      }
    });
    caller.join();
    auto result = ran_here->get_future();
    EXPECT_EQ(result.wait_for(kPatience), std::future_status::ready);
    if (result.wait_for(0s) != std::future_status::ready) throw std::runtime_error("the strand did not run");
    return result.get();
  };
  EXPECT_TRUE(where(true, true));
  EXPECT_FALSE(where(true, false));
  EXPECT_FALSE(where(false, true));
  EXPECT_FALSE(where(false, false));
}

}  // namespace
}  // namespace vorn::runtime
