/*
 * Tests FairLock, where a reader asks for one permit and a writer for kWriterPermits, which is all
 * of them. Holders are started through start_in_order so they queue in a known order. Each appears
 * in the shared Journal once granted and hands its permits back after its leave flag is set, so a
 * test can read the grant order and check that every permit returns. The cases cover arrival-order
 * service, readers granted together, a queued writer holding back later readers, cancellation
 * before and while waiting, the permit-count range, and randomised stress with cancels.
 */
#include "runtime/fair_lock.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "lock_holder.h"
#include "lock_occupancy.h"
#include "runtime/operation.h"
#include "wait.h"

namespace vorn::runtime {
namespace {

using namespace std::chrono_literals;
using testing::cancel_at_random;
using testing::eventually;
using testing::Holder;
using testing::Journal;
using testing::kPatience;
using testing::Occupancy;

// A writer asks for every permit; FairLock(kAll + 1) throws, so this is also the largest count a
// lock can have.
constexpr std::uint32_t kAll = FairLock::kWriterPermits;

// Starts holders one by one, each queued before the next starts.
void start_in_order(FairLock& lock, Journal& journal, std::vector<Holder*> holders) {
  // After each start it waits for waiting() to rise by one, so the queue's order is the vector's
  // order rather than whichever thread runs first; a failed assertion here ends only this helper.
  for (auto* h : holders) {
    auto before = lock.waiting();
    h->start(lock, journal);
    ASSERT_TRUE(eventually([&] { return lock.waiting() == before + 1; })) << h->name;
  }
}

TEST(FairLock, ServesWaitersInArrivalOrder) {
  FairLock lock(kAll);
  Journal journal;
  auto first = lock.try_acquire(kAll);
  ASSERT_TRUE(first);
  Holder w1("w1", kAll), r1("r1", 1), r2("r2", 1), w2("w2", kAll), r3("r3", 1);
  start_in_order(lock, journal, {&w1, &r1, &r2, &w2, &r3});
  first->release();

  ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
  // The pause gives any wrongly granted waiter time to reach the journal before the order is
  // checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(journal.names(), std::vector<std::string>{"w1"});
  w1.leave = true;
  // Both readers behind the writer are granted together; the next writer waits.
  ASSERT_TRUE(eventually([&] { return journal.size() == 3; }));
  std::this_thread::sleep_for(20ms);
  auto names = journal.names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE((names[1] == "r1" && names[2] == "r2") || (names[1] == "r2" && names[2] == "r1"));
  r1.leave = true;
  // After r1 leaves, r2 still holds a read permit, so w2 cannot be granted and the journal stays
  // at three.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(journal.size(), 3u);
  r2.leave = true;
  ASSERT_TRUE(eventually([&] { return journal.size() == 4; }));
  EXPECT_EQ(journal.names()[3], "w2");
  w2.leave = true;
  r3.leave = true;
  for (auto* h : {&w1, &r1, &r2, &w2, &r3}) EXPECT_TRUE(h->wait().ok()) << h->name;
  EXPECT_EQ(journal.names().back(), "r3");
  EXPECT_EQ(lock.available(), kAll);
}

TEST(FairLock, WaitingWriterHoldsBackLaterReaders) {
  FairLock lock(kAll);
  Journal journal;
  auto reader = lock.try_acquire(1);
  ASSERT_TRUE(reader);
  Holder writer("writer", kAll), late("late reader", 1);
  start_in_order(lock, journal, {&writer, &late});
  // Permits are free for a reader, yet it queues behind the writer.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(journal.size(), 0u);
  // try_acquire(1) fails as well, so an immediate attempt does not overtake queued waiters.
  EXPECT_FALSE(lock.try_acquire(1));
  reader->release();
  ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
  EXPECT_EQ(journal.names()[0], "writer");
  writer.leave = true;
  late.leave = true;
  EXPECT_TRUE(writer.wait().ok());
  EXPECT_TRUE(late.wait().ok());
  EXPECT_EQ(journal.names(), (std::vector<std::string>{"writer", "late reader"}));
  EXPECT_EQ(lock.available(), kAll);
}

TEST(FairLock, CancelledWaiterLeavesTheQueue) {
  FairLock mutex(1);
  Journal journal;
  auto held = mutex.try_acquire(1);
  ASSERT_TRUE(held);
  Holder a("a", 1), b("b", 1);
  start_in_order(mutex, journal, {&a, &b});
  a.op->cancel();
  EXPECT_TRUE(a.wait().cancelled);
  // The cancelled waiter leaves the queue at once, so only b is counted.
  EXPECT_EQ(mutex.waiting(), 1u);
  held->release();
  ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
  EXPECT_EQ(journal.names()[0], "b");
  b.leave = true;
  EXPECT_TRUE(b.wait().ok());
  EXPECT_EQ(mutex.available(), 1u);
}

TEST(FairLock, CancelledWriterAtTheHeadWakesTheReadersBehindIt) {
  FairLock lock(kAll);
  Journal journal;
  auto reader = lock.try_acquire(1);
  ASSERT_TRUE(reader);
  Holder writer("writer", kAll), r1("r1", 1), r2("r2", 1);
  start_in_order(lock, journal, {&writer, &r1, &r2});
  writer.op->cancel();
  EXPECT_TRUE(writer.wait().cancelled);
  // Still holding the first read permit: the readers share the lock with it.
  ASSERT_TRUE(eventually([&] { return journal.size() == 2; }));
  EXPECT_EQ(lock.waiting(), 0u);
  r1.leave = true;
  r2.leave = true;
  EXPECT_TRUE(r1.wait().ok());
  EXPECT_TRUE(r2.wait().ok());
  reader->release();
  // Once the first reader is released last, every permit is back.
  EXPECT_EQ(lock.available(), kAll);
}

TEST(FairLock, CancelledOperationTakesNoPermits) {
  FairLock mutex(1);
  std::promise<Outcome<void>> ended;
  auto op = spawn(
      [&]() -> asio::awaitable<void> {
        // The sleep is only where the cancel lands; catching its exception lets the body reach
        // lock() while already cancelled.
        try {
          co_await sleep_for(1h);
        } catch (...) {
        }
        // Cancelled already: asking throws before the free permit is taken.
        auto guard = co_await mutex.lock();
        ADD_FAILURE() << "took the lock after cancellation";
      },
      [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
  op->cancel();
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(f.get().cancelled);
  EXPECT_EQ(mutex.available(), 1u);
}

TEST(FairLock, RejectsPermitCountsOutsideItsRange) {
  // A permit count must lie in 1..kAll at construction, and an acquire asking for more than the
  // lock's total ends with this failure instead of queueing.
  EXPECT_THROW(FairLock(0), std::invalid_argument);
  EXPECT_THROW(FairLock(kAll + 1), std::invalid_argument);
  FairLock mutex(1);
  std::promise<Outcome<void>> ended;
  spawn([&]() -> asio::awaitable<void> { auto g = co_await mutex.acquire(2); },
        [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(f.get().failure, "permits outside the lock's range");
}

// Many acquirers, each cancelled at a random moment (before it asks, while it
// waits, just as its grant is posted, or while it holds): no grant is lost,
// nobody holds two writes at once, and every permit comes back.
void stress(std::uint32_t total, int count) {
  // The fixed seed repeats the same mix of writers and cancel points on every run; on a one-permit
  // lock every acquirer is a writer, otherwise about one in four is.
  FairLock lock(total);
  std::atomic<int> finished{0};
  Occupancy occupancy;
  std::mt19937 random(12345);
  std::vector<std::shared_ptr<Operation>> ops;
  ops.reserve(count);
  for (int i = 0; i < count; ++i) {
    bool writer = total == 1 || random() % 4 == 0;
    std::uint32_t permits = writer ? total : 1;
    ops.push_back(spawn(
        [&, permits, writer]() -> asio::awaitable<void> {
          auto guard = co_await lock.acquire(permits);
          co_await occupancy.hold(writer);
        },
        [&](Outcome<void>) { ++finished; }));
    // cancel_at_random is given every operation spawned so far, so a cancel may hit one that is
    // asking, queued, being granted or holding.
    cancel_at_random(ops, random);
    // Yielding every 64 spawns lets runtime threads grant and end operations while the loop is
    // still spawning.
    if (i % 64 == 0) std::this_thread::yield();
  }
  // Every third operation is also cancelled at the end, whatever state it has reached by then.
  for (std::size_t i = 0; i < ops.size(); i += 3) ops[i]->cancel();
  ASSERT_TRUE(eventually([&] { return finished.load() == count; }))
      << finished.load() << " of " << count << " ended; waiting " << lock.waiting();
  EXPECT_FALSE(occupancy.overlap.load());
  EXPECT_EQ(lock.waiting(), 0u);
  EXPECT_EQ(lock.available(), total);
  // The lock must still grant all its permits at once, so no grant was lost along the way.
  EXPECT_TRUE(lock.try_acquire(total));
}

// 4000 acquirers on a reader-writer lock mix shared and exclusive grants; the next test repeats
// this with one permit, where every grant is exclusive.
TEST(FairLock, StressOfGrantsRacingCancelsOnAReaderWriterLock) { stress(kAll, 4000); }

TEST(FairLock, StressOfGrantsRacingCancelsOnAMutex) { stress(1, 4000); }

}  // namespace
}  // namespace vorn::runtime
