// Operations: C++20 coroutines started on their own strand of the runtime,
// each with a cancellation signal that any thread may fire.
//
//   auto op = runtime::spawn([=]() -> asio::awaitable<int> { co_return 7; },
//                            [](runtime::Outcome<int> outcome) { ... });
//   op->cancel();  // the operation's current wait ends with operation_aborted
//
// Cancellation is terminal: the wait that is pending ends with
// asio::error::operation_aborted (an exception in the coroutine), and every
// later co_await throws the same, so guards release while the coroutine
// unwinds. An awaitable that an operation uses must honour cancellation.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/runtime.h"

namespace vorn::runtime {

// True when `error` is the cancellation of a wait (asio's operation_aborted).
bool is_cancellation(const std::exception_ptr& error);

// How an operation ended: its value, cancelled, or failed with an exception
// (kept as its text: exception objects are not handed across threads).
struct Ending {
  bool cancelled = false;
  std::optional<std::string> failure;  // what() of an exception other than cancellation
  // Set with `failure` when the exception was a ThreadStartFailure: the
  // process lacked a resource, which is no internal fault.
  bool thread_start_failed = false;
  // Set with `failure` when the exception was std::bad_alloc: an allocation
  // failed, which is no internal fault either.
  bool out_of_memory = false;

  // Never throws: it runs in the completion of an operation, where an
  // exception would end the thread that runs it.
  static Ending from(const std::exception_ptr& error) noexcept;
};

template <class T>
struct Outcome : Ending {
  std::optional<T> value;

  bool ok() const { return value.has_value(); }
};

template <>
struct Outcome<void> : Ending {
  bool ok() const { return !cancelled && !failure; }
};

// The handle of a running operation. Holds the cancellation signal, which
// lives as long as the handle, the coroutine, or a pending cancel does.
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  explicit Operation(Strand strand) : strand_(std::move(strand)) {}
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Fires the cancellation on the operation's strand (signals are not
  // thread-safe). Any thread; no effect once the operation has ended.
  void cancel();

  // True once the completion has run.
  bool finished() const { return finished_.load(std::memory_order_acquire); }

  const Strand& strand() const { return strand_; }

 private:
  template <class F, class Done>
  friend std::shared_ptr<Operation> spawn(F body, Done done);

  void mark_finished() {
    ended_ = true;
    finished_.store(true, std::memory_order_release);
  }

  Strand strand_;
  asio::cancellation_signal signal_;  // used on strand_ only
  bool ended_ = false;                // strand_ only
  std::atomic<bool> finished_{false};
};

// Starts `body()` (a callable returning asio::awaitable<T>) on a new strand;
// `done(Outcome<T>)` runs on that strand when the coroutine has ended. The
// callable is kept alive until then, so a lambda may hold the operation's
// inputs by value.
template <class F, class Done>
std::shared_ptr<Operation> spawn(F body, Done done) {
  using Awaitable = std::invoke_result_t<F&>;
  using T = typename Awaitable::value_type;
  auto op = std::make_shared<Operation>(make_strand());
  auto slot = op->signal_.slot();
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(op->strand_, std::move(body),
                   asio::bind_cancellation_slot(slot, [op, done = std::move(done)](std::exception_ptr error) mutable {
                     op->mark_finished();
                     Outcome<void> outcome;
                     static_cast<Ending&>(outcome) = Ending::from(error);
                     error = nullptr;
                     done(std::move(outcome));
                   }));
  } else {
    // Wrapped in an optional: the value need not be default-constructible.
    auto wrapped = [body = std::move(body)]() mutable -> asio::awaitable<std::optional<T>> {
      T value = co_await body();
      std::optional<T> result(std::move(value));
      co_return result;
    };
    asio::co_spawn(op->strand_, std::move(wrapped),
                   asio::bind_cancellation_slot(slot, [op, done = std::move(done)](std::exception_ptr error,
                                                                                   std::optional<T> value) mutable {
                     op->mark_finished();
                     Outcome<T> outcome;
                     static_cast<Ending&>(outcome) = Ending::from(error);
                     error = nullptr;
                     outcome.value = std::move(value);
                     done(std::move(outcome));
                   }));
  }
  return op;
}

// Waits `duration` on the current executor; cancellable.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace vorn::runtime
