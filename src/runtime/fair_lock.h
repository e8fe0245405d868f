// A fair FIFO counting lock for coroutines: the reader-writer lock and the
// mutex of the clients are both this type.
//
//   FairLock lock(FairLock::kWriterPermits);     // reader-writer lock
//   auto guard = co_await lock.read();            // 1 permit
//   auto guard = co_await lock.write();           // every permit
//   FairLock mutex(1);                            // a mutex: lock() takes the one permit
//
//   FairLock::Ticket ticket = lock.reserve(n);    // a place in the queue, now, any thread
//   auto guard = co_await ticket.wait();          // later, in a coroutine: its turn
//
// Waiters are served strictly in arrival order: permits are taken at once
// only when nobody waits and they fit, and a release grants from the head of
// the queue while the head fits, so a waiting writer holds back every reader
// that comes after it. Arrival is the moment of asking: acquire() asks when
// its coroutine runs, reserve() asks on the calling thread before any
// coroutine exists, so a caller that must keep the order of its own calls
// reserves at the call and waits on the ticket in the coroutine.
//
// A waiter cancelled while queued leaves the queue (and the waiters behind it
// are served if they now fit); a waiter cancelled after its grant still
// resumes with the permits, which its guard hands back. A ticket dropped or
// never waited on gives its place up the same way, and hands its permits on
// when its turn had come already: an unused ticket never blocks the lock.
// Grants resume their waiter through its own executor, never under the
// lock's internal mutex. Not re-entrant.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/resume.h"

namespace vorn::runtime {

class FairLock {
  struct Place;

 public:
  // All permits of a reader-writer lock: what a writer takes.
  static constexpr std::uint32_t kWriterPermits = 536'870'911;

  // Holds permits; hands them back when destroyed or released.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), permits_(other.permits_) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
        permits_ = other.permits_;
      }
      return *this;
    }
    ~Guard() { release(); }

    bool owns() const { return lock_ != nullptr; }
    std::uint32_t permits() const { return lock_ ? permits_ : 0; }
    void release() {
      if (auto* lock = std::exchange(lock_, nullptr)) lock->release(permits_);
    }
    // Keeps `permits` (at least 1) and hands the rest back at once: a
    // writer's turn used for a read.
    void keep(std::uint32_t permits) {
      if (lock_ != nullptr && permits >= 1 && permits < permits_) {
        lock_->release(permits_ - permits);
        permits_ = permits;
      }
    }

   private:
    friend class FairLock;
    Guard(FairLock* lock, std::uint32_t permits) : lock_(lock), permits_(permits) {}

    FairLock* lock_ = nullptr;
    std::uint32_t permits_ = 0;
  };

  // A place in the queue, taken by reserve() before anybody waits on it.
  // wait() turns it into a Guard once its turn has come; a ticket dropped
  // unused (or whose wait is cancelled or unwinds) gives its place up, or,
  // when its turn had come already, hands its permits to those behind it.
  // Any thread may drop a ticket; it must not outlive its lock.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), place_(std::move(other.place_)) {}
    Ticket& operator=(Ticket&& other) noexcept {
      if (this != &other) {
        drop();
        lock_ = std::exchange(other.lock_, nullptr);
        place_ = std::move(other.place_);
      }
      return *this;
    }
    ~Ticket() { drop(); }

    // False once used or dropped.
    bool valid() const { return place_ != nullptr; }
    std::uint32_t permits() const;

    // Waits for this place's turn (no wait when it has come already) and
    // returns its permits; cancellable. Uses the ticket up, however it ends.
    asio::awaitable<Guard> wait();

    // Gives the place up (see above); no effect on an empty ticket.
    void drop();

   private:
    friend class FairLock;
    Ticket(FairLock* lock, std::shared_ptr<Place> place) : lock_(lock), place_(std::move(place)) {}
    // Lets go of the place without giving it up: its permits are a guard's now.
    void forget() {
      lock_ = nullptr;
      place_.reset();
    }

    FairLock* lock_ = nullptr;
    std::shared_ptr<Place> place_;
  };

  explicit FairLock(std::uint32_t permits);
  FairLock(const FairLock&) = delete;
  FairLock& operator=(const FairLock&) = delete;
  ~FairLock();

  // Takes a place for `permits` (1 to the lock's total) at the end of the
  // queue, now, on the calling thread: the permits at once when nobody waits
  // and they fit. Never waits; holds the internal mutex only briefly.
  Ticket reserve(std::uint32_t permits);

  // Waits for `permits` (1 to the lock's total) in arrival order; cancellable.
  // The same as reserving and waiting on the ticket, once the coroutine runs.
  asio::awaitable<Guard> acquire(std::uint32_t permits);
  asio::awaitable<Guard> read() { return acquire(1); }
  asio::awaitable<Guard> write() { return acquire(total_); }
  asio::awaitable<Guard> lock() { return acquire(total_); }

  // The permits now, without waiting, when nobody waits and they fit.
  std::optional<Guard> try_acquire(std::uint32_t permits);

  std::uint32_t total() const { return total_; }
  std::uint32_t available() const;
  std::size_t waiting() const;

 private:
  // Queued: in the queue, no permits. Granted: its permits taken for it, not
  // yet in a guard. Done: in a guard, or left the queue without permits.
  enum class PlaceState { Queued, Granted, Done };

  // The resumption of a waiting coroutine.
  struct Completion {
    virtual ~Completion() = default;
    // Resumes the waiter through its own executor with `error`.
    virtual void complete(std::error_code error) = 0;
  };

  template <class Handler>
  struct CompletionFor final : Completion {
    explicit CompletionFor(Handler h) : handler(std::move(h)) {}
    void complete(std::error_code error) override { resume_with(std::move(handler), error); }
    Handler handler;
  };

  struct Place {
    explicit Place(std::uint32_t n) : permits(n) {}
    const std::uint32_t permits;
    // Under the lock's mutex:
    PlaceState state = PlaceState::Queued;
    std::list<std::shared_ptr<Place>>::iterator position;
    std::unique_ptr<Completion> completion;  // set while a coroutine waits on the place
  };

  struct CancelWaiter {
    FairLock* lock;
    std::shared_ptr<Place> place;
    void operator()(asio::cancellation_type type) {
      if ((type & asio::cancellation_type::terminal) != asio::cancellation_type::none ||
          (type & asio::cancellation_type::partial) != asio::cancellation_type::none ||
          (type & asio::cancellation_type::total) != asio::cancellation_type::none) {
        lock->cancel(place);
      }
    }
  };

  // Hangs the waiting coroutine's handler on `place`: resumed at once when
  // the place was granted already, else by the grant or a cancellation.
  template <class Handler>
  void attach(const std::shared_ptr<Place>& place, Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::unique_ptr<Completion> completion = std::make_unique<CompletionFor<Handler>>(std::move(handler));
    // The slot is used on the waiter's own executor only: a grant posted from
    // another thread clears it later, on that same executor.
    if (slot.is_connected()) slot.template emplace<CancelWaiter>(CancelWaiter{this, place});
    PlaceState state;
    {
      std::lock_guard hold(mutex_);
      state = place->state;
      if (state == PlaceState::Queued) {
        place->completion = std::move(completion);
        return;
      }
    }
    completion->complete(state == PlaceState::Granted ? std::error_code() : asio::error::operation_aborted);
  }

  // True (and the place Done) when its permits were granted already.
  bool take_granted(Place& place);
  // A waiter's cancellation: leaves the queue; a place granted already keeps
  // its permits (its waiter resumes with them and its guard hands them back).
  void cancel(const std::shared_ptr<Place>& place);
  // A ticket dropped: leaves the queue, or hands granted permits back.
  void drop(const std::shared_ptr<Place>& place);
  void release(std::uint32_t permits);
  // Takes the queue's head while it fits; called with mutex_ held. Returns
  // the completions of the granted places that have a waiter.
  std::vector<std::unique_ptr<Completion>> grant_locked();
  static void resume(std::vector<std::unique_ptr<Completion>>& granted);

  const std::uint32_t total_;
  mutable std::mutex mutex_;
  std::uint32_t available_;
  std::list<std::shared_ptr<Place>> queue_;
};

// A place reserved in a shared lock at the moment a call is made, for the
// copy of a client that makes it: the copy's first lock request waits on that
// place, later ones (and requests of more permits than it holds) queue anew.
// Any thread may drop it; unused, it is given up with its last holder.
class ReservedTurn {
 public:
  ReservedTurn(std::shared_ptr<FairLock> lock, std::uint32_t permits)
      : lock_(std::move(lock)), ticket_(lock_->reserve(permits)) {}
  ~ReservedTurn() { ticket_.drop(); }  // before lock_ lets go of the lock
  ReservedTurn(const ReservedTurn&) = delete;
  ReservedTurn& operator=(const ReservedTurn&) = delete;

  // `permits`, on the reserved place when it is still unused and holds at
  // least as many (the rest handed back at once: a writer's turn used for a
  // read); else the place is given up and the request waits at the end of
  // the queue.
  asio::awaitable<FairLock::Guard> lock(std::uint32_t permits);

 private:
  std::shared_ptr<FairLock> lock_;
  std::mutex mutex_;
  FairLock::Ticket ticket_;  // guarded by mutex_; empty once taken
};

}  // namespace vorn::runtime
