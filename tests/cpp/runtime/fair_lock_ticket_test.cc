// Places reserved in a FairLock's queue on the calling thread, waited on
// later by coroutines.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "lock_holder.h"
#include "lock_occupancy.h"
#include "runtime/fair_lock.h"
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

constexpr std::uint32_t kAll = FairLock::kWriterPermits;

TEST(FairLockTicket, PlacesAreServedInReservationOrderWhoeverWaitsFirst) {
  FairLock lock(kAll);
  Journal journal;
  auto held = lock.try_acquire(1);
  ASSERT_TRUE(held);
  // Reserved in this order on this thread; their coroutines start in reverse.
  Holder w1("w1", lock.reserve(kAll)), r1("r1", lock.reserve(1)), w2("w2", lock.reserve(kAll)),
      r2("r2", lock.reserve(1));
  EXPECT_EQ(lock.waiting(), 4u);
  for (Holder* w : {&r2, &w2, &r1, &w1}) w->start(lock, journal);
  // An acquire that asks now comes after every reserved place.
  Holder late("late", kAll);
  late.start(lock, journal);
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 5u; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(journal.size(), 0u);
  held->release();

  const std::vector<std::string> order{"w1", "r1", "w2", "r2", "late"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_TRUE(eventually([&] { return journal.size() == i + 1; })) << i;
    std::this_thread::sleep_for(10ms);
    ASSERT_EQ(journal.size(), i + 1) << "two holders at once after " << order[i];
    EXPECT_EQ(journal.names()[i], order[i]);
    for (Holder* w : {&w1, &r1, &w2, &r2, &late}) {
      if (w->name == order[i]) w->leave = true;
    }
  }
  for (Holder* w : {&w1, &r1, &w2, &r2, &late}) EXPECT_TRUE(w->wait().ok()) << w->name;
  EXPECT_EQ(lock.available(), kAll);
  EXPECT_EQ(lock.waiting(), 0u);
}

TEST(FairLockTicket, AGrantedPlaceIsTakenWithoutWaiting) {
  FairLock mutex(1);
  FairLock::Ticket ticket = mutex.reserve(1);
  EXPECT_EQ(mutex.available(), 0u);  // granted at the reservation: nobody waited
  EXPECT_EQ(mutex.waiting(), 0u);
  Journal journal;
  Holder a("a", std::move(ticket));
  a.start(mutex, journal);
  ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
  a.leave = true;
  EXPECT_TRUE(a.wait().ok());
  EXPECT_EQ(mutex.available(), 1u);
}

// A place given up before its coroutine waits on it, in each way it can be:
// the ticket destroyed unused, its operation cancelled before it asked, or
// its wait cancelled while queued. The place behind it is served.
TEST(FairLockTicket, APlaceGivenUpWhileQueuedLetsThoseBehindItThrough) {
  enum class Way { Destroyed, CancelledBeforeWaiting, CancelledWhileWaiting };
  for (Way way : {Way::Destroyed, Way::CancelledBeforeWaiting, Way::CancelledWhileWaiting}) {
    SCOPED_TRACE(static_cast<int>(way));
    FairLock mutex(1);
    Journal journal;
    auto held = mutex.try_acquire(1);
    ASSERT_TRUE(held);
    auto first = std::make_unique<FairLock::Ticket>(mutex.reserve(1));
    Holder second("second", mutex.reserve(1));
    second.start(mutex, journal);
    EXPECT_EQ(mutex.waiting(), 2u);

    if (way == Way::Destroyed) {
      first.reset();
    } else if (way == Way::CancelledBeforeWaiting) {
      std::promise<Outcome<void>> ended;
      auto op = spawn(
          [ticket = std::move(*first)]() mutable -> asio::awaitable<void> {
            co_await sleep_for(1h);
            auto guard = co_await ticket.wait();
            ADD_FAILURE() << "waited after its cancellation";
          },
          [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
      op->cancel();
      auto f = ended.get_future();
      ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
      EXPECT_TRUE(f.get().cancelled);
    } else {
      Holder w("first", std::move(*first));
      w.start(mutex, journal);
      std::this_thread::sleep_for(10ms);
      w.op->cancel();
      EXPECT_TRUE(w.wait().cancelled);
    }
    // The operation's outcome may come just before its captures are dropped.
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 1u; }));
    held->release();
    ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
    EXPECT_EQ(journal.names()[0], "second");
    second.leave = true;
    EXPECT_TRUE(second.wait().ok());
    EXPECT_EQ(mutex.available(), 1u);
    EXPECT_EQ(mutex.waiting(), 0u);
  }
}

// Granted while nobody waited on it, then dropped unused or cancelled before
// its wait: the permits go on to the next in line.
TEST(FairLockTicket, AGrantedPlaceDroppedUnusedHandsItsPermitsOn) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    FairLock lock(kAll);
    Journal journal;
    auto held = lock.try_acquire(kAll);
    ASSERT_TRUE(held);
    auto reserved = std::make_unique<FairLock::Ticket>(lock.reserve(kAll));
    Holder next("next", lock.reserve(1));
    next.start(lock, journal);
    held->release();
    // The reserved writer's turn has come: it holds every permit unused.
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1u; }));
    EXPECT_EQ(lock.available(), 0u);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(journal.size(), 0u);
    if (!cancelled) {
      reserved.reset();
    } else {
      std::promise<Outcome<void>> ended;
      auto op = spawn(
          [ticket = std::move(*reserved)]() mutable -> asio::awaitable<void> {
            co_await sleep_for(1h);
            auto guard = co_await ticket.wait();
          },
          [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
      op->cancel();
      auto f = ended.get_future();
      ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
      EXPECT_TRUE(f.get().cancelled);
    }
    ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
    next.leave = true;
    EXPECT_TRUE(next.wait().ok());
    EXPECT_EQ(lock.available(), kAll);
  }
}

TEST(FairLockTicket, ReadersWaitBehindAReservedWriterUntilItHasHeldTheLock) {
  FairLock lock(kAll);
  Journal journal;
  auto reader = lock.try_acquire(1);
  ASSERT_TRUE(reader);
  Holder writer("writer", lock.reserve(kAll));
  Holder late("late reader", 1);
  late.start(lock, journal);
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2u; }));
  EXPECT_FALSE(lock.try_acquire(1));
  reader->release();
  // The writer's turn has come though its coroutine has not even started:
  // the reader behind it still waits.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(journal.size(), 0u);
  EXPECT_EQ(lock.available(), 0u);
  writer.start(lock, journal);
  ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
  EXPECT_EQ(journal.names()[0], "writer");
  writer.leave = true;
  ASSERT_TRUE(eventually([&] { return journal.size() == 2; }));
  EXPECT_EQ(journal.names()[1], "late reader");
  late.leave = true;
  EXPECT_TRUE(writer.wait().ok());
  EXPECT_TRUE(late.wait().ok());
  EXPECT_EQ(lock.available(), kAll);
}

TEST(FairLockTicket, AWriterTurnKeptForOneReadLetsOtherReadersIn) {
  FairLock lock(kAll);
  FairLock::Ticket ticket = lock.reserve(kAll);
  std::promise<void> kept;
  std::atomic<bool> leave{false};
  std::promise<Outcome<void>> ended;
  auto op = spawn(
      [&]() -> asio::awaitable<void> {
        auto guard = co_await ticket.wait();
        guard.keep(1);
        kept.set_value();
        while (!leave.load()) co_await sleep_for(200us);
      },
      [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
  ASSERT_EQ(kept.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(lock.available(), kAll - 1);
  EXPECT_TRUE(lock.try_acquire(1));
  EXPECT_FALSE(lock.try_acquire(kAll));
  leave = true;
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(f.get().ok());
  EXPECT_EQ(lock.available(), kAll);
}

TEST(FairLockTicket, AnEmptyTicketCannotBeWaitedOn) {
  FairLock mutex(1);
  FairLock::Ticket ticket;
  EXPECT_FALSE(ticket.valid());
  ticket.drop();  // no effect
  std::promise<Outcome<void>> ended;
  spawn([&]() -> asio::awaitable<void> { auto guard = co_await ticket.wait(); },
        [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(f.get().failure, "a ticket waited on twice");
  EXPECT_EQ(mutex.available(), 1u);
}

// Places reserved on this thread while other threads release and cancel:
// each is waited on by an operation cancelled at a random moment (before it
// waits, while queued, just as its grant is posted, while it holds), or
// dropped unused, here or on a runtime thread. No grant is lost, no two
// writers hold at once, and every permit comes back.
void stress(std::uint32_t total, int count) {
  FairLock lock(total);
  std::atomic<int> finished{0};
  Occupancy occupancy;
  std::mt19937 random(4242);
  std::vector<std::shared_ptr<Operation>> ops;
  ops.reserve(count);
  int spawned = 0;
  for (int i = 0; i < count; ++i) {
    bool writer = total == 1 || random() % 4 == 0;
    std::uint32_t permits = writer ? total : 1;
    FairLock::Ticket ticket = lock.reserve(permits);
    switch (random() % 8) {
      case 0: continue;  // dropped unused, here
      case 1:
        asio::post(make_strand(), [t = std::make_shared<FairLock::Ticket>(std::move(ticket))] { t->drop(); });
        continue;
      default: break;
    }
    ++spawned;
    ops.push_back(spawn(
        [&, writer, ticket = std::move(ticket)]() mutable -> asio::awaitable<void> {
          auto guard = co_await ticket.wait();
          co_await occupancy.hold(writer);
        },
        [&](Outcome<void>) { ++finished; }));
    cancel_at_random(ops, random);
    if (i % 64 == 0) std::this_thread::yield();
  }
  for (std::size_t i = 0; i < ops.size(); i += 3) ops[i]->cancel();
  ASSERT_TRUE(eventually([&] { return finished.load() == spawned; }))
      << finished.load() << " of " << spawned << " ended; waiting " << lock.waiting();
  ASSERT_TRUE(eventually([&] { return lock.available() == total; }));
  EXPECT_FALSE(occupancy.overlap.load());
  EXPECT_EQ(lock.waiting(), 0u);
  EXPECT_TRUE(lock.try_acquire(total));
}

TEST(FairLockTicket, StressOfReservationsRacingGrantsAndCancelsOnAReaderWriterLock) { stress(kAll, 3000); }

TEST(FairLockTicket, StressOfReservationsRacingGrantsAndCancelsOnAMutex) { stress(1, 3000); }

}  // namespace
}  // namespace vorn::runtime
