// Where strand work runs: at once on a thread that allows it (an operation's
// start, the network layer's completion thread), on the workers otherwise;
// and work handed to the set-up thread.
#include "runtime/inline_start.h"

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <pthread.h>

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "runtime/operation.h"
#include "runtime/runtime.h"
#include "runtime/side_threads.h"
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

// Work handed to the set-up thread runs there, on neither the starting thread
// nor a worker, always the same thread; the operation then goes on on a
// worker, and what the work throws is thrown in the operation.
TEST(SetUpThread, RunsTheWorkOnAThreadOfItsOwnThenResumesTheOperationOnAWorker) {
  struct Seen {
    std::thread::id work_thread;
    bool work_on_worker = true;
    std::string work_thread_name;
    bool after_on_worker = false;
  };
  auto run = [](bool throws) {
    auto done = std::make_shared<std::promise<Outcome<Seen>>>();  // outlives a wait that timed out
    auto body = [throws]() -> asio::awaitable<Seen> {
      Seen seen;
      co_await run_on_set_up_thread([&seen, throws] {
        seen.work_thread = std::this_thread::get_id();
        seen.work_on_worker = on_worker_thread();
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        seen.work_thread_name = name;
        if (throws) throw std::runtime_error("set-up failed");
      });
      seen.after_on_worker = on_worker_thread();
      co_return seen;
    };
    {
      InlineStart here;
      spawn(body, [done](Outcome<Seen> outcome) { done->set_value(std::move(outcome)); });
    }
    auto result = done->get_future();
    EXPECT_EQ(result.wait_for(kPatience), std::future_status::ready);
    if (result.wait_for(0s) != std::future_status::ready) throw std::runtime_error("the operation did not end");
    return result.get();
  };
  auto first = run(false);
  auto second = run(false);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value->work_thread, std::this_thread::get_id());
  EXPECT_FALSE(first.value->work_on_worker);
  EXPECT_EQ(first.value->work_thread_name, "vorn-setup");
  EXPECT_TRUE(first.value->after_on_worker);
  EXPECT_EQ(second.value->work_thread, first.value->work_thread);

  auto failed = run(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.cancelled);
  EXPECT_EQ(failed.failure, "set-up failed");
}

}  // namespace
}  // namespace vorn::runtime
