// A fair FIFO counting lock for coroutines: the reader-writer lock and the
// mutex of the clients are both this type.
//
//   FairLock lock(FairLock::kWriterPermits);     // reader-writer lock
//   auto guard = co_await lock.read();            // 1 permit
//   auto guard = co_await lock.write();           // every permit
//   FairLock mutex(1);                            // a mutex: lock() takes the one permit
//
// Waiters are served strictly in arrival order: permits are taken at once
// only when nobody waits and they fit, and a release grants from the head of
// the queue while the head fits, so a waiting writer holds back every reader
// that comes after it. A waiter cancelled while queued leaves the queue (and
// the waiters behind it are served if they now fit); a waiter cancelled after
// its grant still resumes with the permits, which its guard hands back.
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

namespace vorn::runtime {

class FairLock {
 public:
  // All permits of a reader-writer lock: what a writer takes.
  static constexpr std::uint32_t kWriterPermits = 536'870'911;

  // Holds permits; hands them back when destroyed or released.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr)), permits_(other.permits_) {}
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

   private:
    friend class FairLock;
    Guard(FairLock* lock, std::uint32_t permits) : lock_(lock), permits_(permits) {}

    FairLock* lock_ = nullptr;
    std::uint32_t permits_ = 0;
  };

  explicit FairLock(std::uint32_t permits);
  FairLock(const FairLock&) = delete;
  FairLock& operator=(const FairLock&) = delete;
  ~FairLock();

  // Waits for `permits` (1 to the lock's total) in arrival order; cancellable.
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
  enum class WaiterState { Queued, Granted, Cancelled };

  struct Waiter {
    explicit Waiter(std::uint32_t n) : permits(n) {}
    virtual ~Waiter() = default;
    // Resumes the waiter through its own executor with `error`.
    virtual void complete(std::error_code error) = 0;

    std::uint32_t permits;
    WaiterState state = WaiterState::Queued;
    std::list<std::shared_ptr<Waiter>>::iterator position;
  };

  template <class Handler>
  struct WaiterFor final : Waiter {
    WaiterFor(std::uint32_t n, Handler h) : Waiter(n), handler(std::move(h)) {}
    void complete(std::error_code error) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), error]() mutable {
        auto slot = asio::get_associated_cancellation_slot(h);
        if (slot.is_connected()) slot.clear();
        std::move(h)(error);
      });
    }
    Handler handler;
  };

  struct CancelWaiter {
    FairLock* lock;
    std::shared_ptr<Waiter> waiter;
    void operator()(asio::cancellation_type type) {
      if ((type & asio::cancellation_type::terminal) != asio::cancellation_type::none ||
          (type & asio::cancellation_type::partial) != asio::cancellation_type::none ||
          (type & asio::cancellation_type::total) != asio::cancellation_type::none) {
        lock->cancel(waiter);
      }
    }
  };

  template <class Handler>
  void enqueue(std::uint32_t permits, Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto waiter = std::make_shared<WaiterFor<Handler>>(permits, std::move(handler));
    // The slot is used on the waiter's own executor only: a grant posted from
    // another thread clears it later, on that same executor.
    if (slot.is_connected()) slot.template emplace<CancelWaiter>(CancelWaiter{this, waiter});
    admit(waiter);
  }

  void admit(const std::shared_ptr<Waiter>& waiter);
  void cancel(const std::shared_ptr<Waiter>& waiter);
  void release(std::uint32_t permits);
  // Takes the queue's head while it fits; called with mutex_ held.
  std::vector<std::shared_ptr<Waiter>> grant_locked();

  const std::uint32_t total_;
  mutable std::mutex mutex_;
  std::uint32_t available_;
  std::list<std::shared_ptr<Waiter>> queue_;
};

}  // namespace vorn::runtime
