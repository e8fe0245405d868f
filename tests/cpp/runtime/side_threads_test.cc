// Work handed to the side threads: cancelled while queued, it is skipped and
// its operation ends at once; cancelled while running, its operation waits
// for it; hashing works run side by side on threads of their own, step by
// step, earliest due first, on a clock of the units their steps have done:
// a small work made while large ones run goes first at the next step, no
// work is passed by works made after it however many come, and a cancelled
// one runs no step after the one it was cancelled in.
#include "runtime/side_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "handed_over.h"
#include "runtime/operation.h"
#include "runtime/runtime.h"
#include "wait.h"

namespace vorn::runtime {
namespace {

using namespace std::chrono_literals;
using testing::kPatience;

using testing::Blocker;
using testing::counted_hand_over;
using testing::HandedOver;
using testing::run_once_on_hashing_threads;
using testing::Runner;

class SideThreads : public ::testing::TestWithParam<Runner> {};

TEST_P(SideThreads, WorkCancelledWhileQueuedIsSkippedAndItsOperationEndsAtOnce) {
  // Every thread of the kind busy, so the next work queues.
  std::size_t threads = GetParam() == &run_on_set_up_thread ? 1 : hashing_thread_count();
  Blocker blocker;
  auto holding = std::make_shared<std::atomic<std::size_t>>(0);
  std::vector<std::unique_ptr<HandedOver>> busy;
  for (std::size_t i = 0; i < threads; ++i) {
    busy.push_back(std::make_unique<HandedOver>(GetParam(), [holding, hold = blocker.work()] {
      holding->fetch_add(1);
      hold();
    }));
  }
  ASSERT_TRUE(testing::eventually([&] { return holding->load() == threads; }));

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

INSTANTIATE_TEST_SUITE_P(Kinds, SideThreads, ::testing::Values(&run_on_set_up_thread, &run_once_on_hashing_threads),
                         [](const auto& info) { return info.index == 0 ? "SetUp" : "Hashing"; });

// Hashing works run side by side, one per hashing thread, on threads named
// for them that are no runtime workers.
TEST(HashingThreads, RunWorksSideBySideOffTheWorkers) {
  const std::size_t threads = hashing_thread_count();
  ASSERT_GE(threads, 1u);
  ASSERT_LE(threads, 4u);
  auto arrived = std::make_shared<std::atomic<std::size_t>>(0);
  auto all_met = std::make_shared<std::atomic<std::size_t>>(0);
  auto names = std::make_shared<std::vector<std::string>>(threads);
  auto on_worker = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::unique_ptr<HandedOver>> works;
  for (std::size_t i = 0; i < threads; ++i) {
    works.push_back(std::make_unique<HandedOver>(&run_once_on_hashing_threads, [=] {
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      (*names)[i] = name;
      if (on_worker_thread()) on_worker->store(true);
      // Every work waits until all have started: they can only all meet
      // when each has a thread of its own.
      arrived->fetch_add(1);
      if (testing::eventually([&] { return arrived->load() == threads; })) all_met->fetch_add(1);
    }));
  }
  for (auto& work : works) ASSERT_TRUE(work->ended_within(kPatience));
  EXPECT_EQ(all_met->load(), threads) << "the works did not all run at once";
  EXPECT_FALSE(on_worker->load());
  for (const std::string& name : *names) EXPECT_EQ(name, "vorn-hash");
  for (auto& work : works) EXPECT_TRUE(work->outcome.get().ok());
}

// The thread count follows the CPUs the process may run on, not the
// machine's: counted on a thread whose allowed set is cut to each size the
// machine allows (the count asks the calling thread's affinity).
TEST(HashingThreads, AreHalfTheAllowedCpusFromOneToFour) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  const std::pair<std::size_t, std::size_t> kCases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2},
                                                        {5, 2}, {6, 3}, {8, 4}, {10, 4}};
  std::size_t tried = 0;
  for (auto [size, expected] : kCases) {
    if (size > cpus.size()) continue;
    ++tried;
    std::size_t counted = 0;
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < size; ++i) CPU_SET(cpus[i], &some);
      if (::sched_setaffinity(0, sizeof some, &some) == 0) counted = hashing_thread_count();
    }).join();
    EXPECT_EQ(counted, expected) << "with " << size << " CPUs allowed";
  }
  EXPECT_GE(tried, 1u);
}

// A work of many steps, each about a millisecond, counting the steps it
// ran; what it has left is the steps not run.
struct LongWork {
  std::shared_ptr<std::atomic<int>> steps = std::make_shared<std::atomic<int>>(0);
  static constexpr int kSteps = 5000;

  std::function<std::size_t()> step() const {
    return [steps = steps] {
      std::this_thread::sleep_for(1ms);
      return static_cast<std::size_t>(kSteps - (steps->fetch_add(1) + 1));
    };
  }
};

// A work due first goes first: a one-step work handed over while long works
// due after it keep every hashing thread busy ends after a step of theirs,
// not after them; and cancelled, the long works end without their remaining
// steps.
TEST(HashingThreads, AWorkDueFirstGoesFirstAndCancelledWorksStop) {
  const std::size_t threads = hashing_thread_count();
  std::vector<LongWork> long_works(threads + 1);
  std::vector<std::unique_ptr<HandedOver>> handed;
  for (std::size_t i = 0; i < long_works.size(); ++i) {
    handed.push_back(std::make_unique<HandedOver>(1000 + i, LongWork::kSteps, long_works[i].step()));
  }
  ASSERT_TRUE(testing::eventually([&] {
    std::size_t advancing = 0;
    for (const LongWork& work : long_works) advancing += work.steps->load() > 0 ? 1 : 0;
    // All of them when the one due last was taken first (handed over first)
    // and then went back to the queue for those due before it.
    return advancing >= threads;
  })) << "the long works did not keep every hashing thread busy";

  auto short_ran = std::make_shared<std::atomic<bool>>(false);
  HandedOver short_work(1, 0, [short_ran] {
    short_ran->store(true);
    return std::size_t{0};
  });
  ASSERT_TRUE(short_work.ended_within(kPatience));
  EXPECT_TRUE(short_work.outcome.get().ok());
  EXPECT_TRUE(short_ran->load());
  for (std::size_t i = 0; i < long_works.size(); ++i) {
    EXPECT_FALSE(handed[i]->ended_within(0ms)) << "long work " << i << " ended before the short one";
  }

  for (auto& work : handed) work->op->cancel();
  for (auto& work : handed) {
    ASSERT_TRUE(work->ended_within(kPatience));
    EXPECT_TRUE(work->outcome.get().cancelled);
  }
  std::vector<int> when_ended;
  for (const LongWork& work : long_works) when_ended.push_back(work.steps->load());
  std::this_thread::sleep_for(50ms);
  for (std::size_t i = 0; i < long_works.size(); ++i) {
    EXPECT_EQ(long_works[i].steps->load(), when_ended[i]) << "long work " << i << " ran on after its end";
    EXPECT_LT(when_ended[i], LongWork::kSteps);
  }
}

// Cancelled while a step runs, a work's operation waits for that step, then
// ends cancelled without the steps after it.
TEST(HashingThreads, ACancelledWorkRunsNoStepAfterTheOneRunning) {
  Blocker blocker;
  auto steps = std::make_shared<std::atomic<int>>(0);
  HandedOver work(0, 1, [steps, first = blocker.work()] {
    if (steps->fetch_add(1) == 0) first();
    return std::size_t{1};  // never done of itself
  });
  ASSERT_TRUE(testing::eventually([&] { return blocker.started->load(); }));
  work.op->cancel();
  EXPECT_FALSE(work.ended_within(50ms));
  blocker.release->set_value();
  ASSERT_TRUE(work.ended_within(kPatience));
  EXPECT_TRUE(work.outcome.get().cancelled);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(steps->load(), 1);
}

// Holds every hashing thread until released, so that works handed over
// meanwhile all queue before any begins.
struct AllThreadsHeld {
  Blocker blocker;
  std::vector<std::unique_ptr<HandedOver>> holders;

  AllThreadsHeld() {
    auto holding = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < hashing_thread_count(); ++i) {
      holders.push_back(std::make_unique<HandedOver>(&run_once_on_hashing_threads, [holding, hold = blocker.work()] {
        holding->fetch_add(1);
        hold();
      }));
    }
    EXPECT_TRUE(testing::eventually([&] { return holding->load() == holders.size(); }));
  }
  void release() {
    blocker.release->set_value();
    for (auto& holder : holders) EXPECT_TRUE(holder->ended_within(kPatience));
  }
};

// The clock counts the units that the steps of hashing works did: what was
// left before each step less what it returns. A step that throws counts
// nothing. Read by marks: a mark taken just after a work that moved the clock
// past every mark given before is the clock's own reading, and so is the next
// one once a unit or more was done and nothing else hashes.
TEST(HashingThreads, TheClockCountsTheUnitsTheStepsDid) {
  constexpr std::size_t kThrows = ~std::size_t{0};
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> left_after_each_step;  // kThrows: the step throws
    HashingProgress counted;
  };
  const Case kCases[] = {
      {"done in three steps", 10, {7, 3, 0}, 10},
      {"steps that did nothing, then all", 10, {10, 10, 0}, 10},
      {"a step that throws after one that did four", 10, {6, kThrows}, 4},
  };
  for (const Case& c : kCases) {
    HandedOver leap(hashing_progress_mark(), std::size_t{1} << 30, [] { return std::size_t{0}; });
    ASSERT_TRUE(leap.ended_within(kPatience));
    const HashingProgress before = hashing_progress_mark();
    auto steps = std::make_shared<std::size_t>(0);  // its hashing thread's only
    HandedOver work(before, c.size, [steps, lefts = c.left_after_each_step] {
      std::size_t left = lefts.at((*steps)++);
      if (left == kThrows) throw std::runtime_error("step failed");
      return left;
    });
    ASSERT_TRUE(work.ended_within(kPatience)) << c.name;
    EXPECT_EQ(*steps, c.left_after_each_step.size()) << c.name;
    EXPECT_EQ(hashing_progress_mark() - before, c.counted) << c.name;
  }
}

// A small work made while large ones run goes first at their next step, be
// they ever so slow: its due counts from the clock at its call, which their
// steps have moved on, not from a rate they are reckoned to run at. Every
// hashing thread runs a large work of kLargeSize units, made before the small
// one; each holds its step past half its size until the small work of one
// unit is queued. Then the small one begins after that step of each: every
// later step of a large work waits for the small one to have run (a while,
// in case the thread that took it has not begun it yet).
TEST(HashingThreads, ASmallWorkMadeWhileLargeOnesRunGoesFirstAtTheNextStep) {
  const std::size_t threads = hashing_thread_count();
  constexpr std::size_t kLargeSize = 400;
  struct Run {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> steps_done{0};  // of the large works
    std::atomic<bool> small_ran{false};
    std::atomic<std::size_t> passed{0};  // large steps that found the small one not run
    std::atomic<std::size_t> steps_done_before_small{0};
  };
  auto run = std::make_shared<Run>();
  std::vector<std::unique_ptr<HandedOver>> large;
  for (std::size_t i = 0; i < threads; ++i) {
    auto done = std::make_shared<std::size_t>(0);  // its hashing thread's only
    large.push_back(std::make_unique<HandedOver>(hashing_progress_mark(), kLargeSize, [run, done] {
      const std::size_t step = (*done)++;
      if (step == kLargeSize / 2) {
        run->held.fetch_add(1);
        run->opened.wait_for(kPatience);
      } else if (step > kLargeSize / 2 && !testing::eventually([&] { return run->small_ran.load(); }, 5s)) {
        run->passed.fetch_add(1);
        run->small_ran.store(true);  // the others wait no more
      }
      run->steps_done.fetch_add(1);
      return kLargeSize - *done;
    }));
  }
  ASSERT_TRUE(testing::eventually([&] { return run->held.load() == threads; }))
      << "the large works did not each hold a hashing thread";

  auto handed = std::make_shared<std::atomic<std::size_t>>(0);
  auto small = counted_hand_over(handed, hashing_progress_mark(), 1, [run] {
    run->steps_done_before_small.store(run->steps_done.load());
    run->small_ran.store(true);
    return std::size_t{0};
  });
  ASSERT_TRUE(testing::eventually([&] { return handed->load() == 1; }));
  run->open.set_value();

  ASSERT_TRUE(small->ended_within(kPatience));
  EXPECT_TRUE(small->outcome.get().ok());
  for (auto& work : large) {
    ASSERT_TRUE(work->ended_within(kPatience));
    EXPECT_TRUE(work->outcome.get().ok());
  }
  EXPECT_EQ(run->passed.load(), 0u) << "large works went on before the small one";
  EXPECT_LE(run->steps_done_before_small.load(), threads * (kLargeSize / 2 + 1))
      << "the small one waited for more than a step of each large work";
}

// Works made one after another with equal sizes (so due in that order) end
// wave by wave in that order, as many at a time as there are hashing
// threads, even when handed over in the reverse order: a work begins only
// once as many of those made before it have ended as go beyond the threads,
// and a work that has begun goes on, as none queued is due before it.
TEST(HashingThreads, EqualWorksEndWaveByWaveInTheOrderMade) {
  const std::size_t threads = hashing_thread_count();
  const std::size_t works = 3 * threads;
  constexpr std::size_t kSteps = 10;
  struct Progress {
    std::atomic<std::size_t> in_progress{0};
    std::atomic<std::size_t> most_in_progress{0};
    std::atomic<std::size_t> ended{0};
  };
  auto progress = std::make_shared<Progress>();
  // For each work, how many works had ended when it began.
  auto ended_before = std::make_shared<std::vector<std::atomic<std::size_t>>>(works);
  auto handed = std::make_shared<std::atomic<std::size_t>>(0);
  std::vector<std::unique_ptr<HandedOver>> handed_over(works);
  std::vector<HashingProgress> made(works);
  for (HashingProgress& mark : made) mark = hashing_progress_mark();

  AllThreadsHeld held;
  for (std::size_t i = works; i-- > 0;) {
    auto steps = std::make_shared<std::size_t>(0);  // its hashing thread's only
    handed_over[i] = counted_hand_over(handed, made[i], kSteps, [=] {
      if ((*steps)++ == 0) {
        (*ended_before)[i].store(progress->ended.load());
        std::size_t now = progress->in_progress.fetch_add(1) + 1;
        std::size_t most = progress->most_in_progress.load();
        while (now > most && !progress->most_in_progress.compare_exchange_weak(most, now)) {
        }
      }
      std::this_thread::sleep_for(1ms);
      std::size_t left = kSteps - *steps;
      if (left == 0) {
        progress->in_progress.fetch_sub(1);
        progress->ended.fetch_add(1);
      }
      return left;
    });
  }
  ASSERT_TRUE(testing::eventually([&] { return handed->load() == works; }));
  held.release();
  for (auto& work : handed_over) {
    ASSERT_TRUE(work->ended_within(kPatience));
    EXPECT_TRUE(work->outcome.get().ok());
  }
  EXPECT_LE(progress->most_in_progress.load(), threads) << "works begun and not ended at once";
  for (std::size_t i = threads; i < works; ++i) {
    EXPECT_GE((*ended_before)[i].load(), i - threads + 1) << "work " << i << " began before its wave";
  }
}

// However many works made after it keep coming, a work is not starved by
// them. A stream of one-unit works, each made at the clock as it is handed
// over, from more sources than there are threads (each hands over its next
// work as soon as its last has ended), keeps every hashing thread busy. A
// long work made after the stream's first works begins once the threads
// have done about its size each since its call: each work of the stream due
// after it finds it begun (waiting a while for a thread that took it to
// begin it), the clock has moved by at most twice its size per thread when
// it begins, and it ends while the stream still flows.
TEST(HashingThreads, AStreamOfWorksMadeLaterDoesNotStarveAnEarlierOne) {
  const std::size_t threads = hashing_thread_count();
  const std::size_t sources = 4 * threads;
  constexpr std::size_t kLongSize = 40;
  constexpr std::size_t kMostHanded = 20000;  // the stream's end, if nothing ends it before
  struct Stream {
    std::atomic<std::size_t> handed{0};
    std::atomic<bool> stop{false};
    std::atomic<HashingProgress> long_due{~HashingProgress{0}};
    std::atomic<bool> long_began{false};
    std::atomic<HashingProgress> clock_at_long_begin{0};
    std::atomic<std::size_t> passed{0};  // works due after the long one that found it not begun
  };
  auto stream = std::make_shared<Stream>();

  AllThreadsHeld held;
  std::vector<std::unique_ptr<HandedOver>> stream_sources;
  for (std::size_t i = 0; i < sources; ++i) {
    stream_sources.push_back(std::make_unique<HandedOver>([stream, threads]() -> asio::awaitable<void> {
      while (!stream->stop.load() && stream->handed.fetch_add(1) < kMostHanded) {
        const HashingProgress made = hashing_progress_mark();
        const bool due_after_long = made + threads >= stream->long_due.load();
        co_await run_on_hashing_threads(made, 1, [stream, due_after_long] {
          if (due_after_long && !testing::eventually([&] { return stream->long_began.load(); }, 5s)) {
            stream->passed.fetch_add(1);
            stream->stop.store(true);
          }
          std::this_thread::sleep_for(200us);
          return std::size_t{0};
        });
      }
    }));
  }
  ASSERT_TRUE(testing::eventually([&] { return stream->handed.load() >= sources; }));
  const HashingProgress long_made = hashing_progress_mark();
  stream->long_due.store(long_made + kLongSize * threads);
  auto handed = std::make_shared<std::atomic<std::size_t>>(0);
  auto steps = std::make_shared<std::size_t>(0);  // its hashing thread's only
  auto long_work = counted_hand_over(handed, long_made, kLongSize, [stream, steps] {
    if ((*steps)++ == 0) {
      stream->clock_at_long_begin.store(hashing_progress_mark());
      stream->long_began.store(true);
    }
    std::this_thread::sleep_for(200us);
    return kLongSize - *steps;
  });
  ASSERT_TRUE(testing::eventually([&] { return handed->load() == 1; }));
  held.release();

  ASSERT_TRUE(long_work->ended_within(kPatience));
  const std::size_t handed_at_end = stream->handed.load();
  stream->stop.store(true);
  for (auto& source : stream_sources) ASSERT_TRUE(source->ended_within(kPatience));
  EXPECT_TRUE(long_work->outcome.get().ok());
  EXPECT_EQ(stream->passed.load(), 0u) << "works due after the long one began before it";
  EXPECT_LE(stream->clock_at_long_begin.load() - long_made, 2 * kLongSize * threads)
      << "the stream went on long after the long work was due";
  EXPECT_LT(handed_at_end, kMostHanded) << "the long work ended only when the stream did";
}

}  // namespace
}  // namespace vorn::runtime
