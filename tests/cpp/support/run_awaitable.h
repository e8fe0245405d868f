// Runs one coroutine to its end on a strand of the process runtime, with a
// bound on the wait: a coroutine that does not end in time is cancelled and
// fails the test instead of hanging it. The runtime is never destroyed, so
// threads that post completions to the coroutine (the download thread, gRPC's
// own) never race with the end of a test.
//
// The outcome (value or exception) is handed to the waiting thread under a
// mutex, and the exception is caught inside the coroutine, so that once the
// hand-over is made the waiting thread holds the only reference to it and
// frees it itself. Through std::future (asio::use_future) the last reference
// could be dropped on a runtime thread after the test had read the exception;
// the reference count of std::exception_ptr lives in the uninstrumented
// libstdc++, so ThreadSanitizer saw that free race with the test's reads.
#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "runtime/runtime.h"

namespace vorn::testing {

namespace detail {

template <class T>
struct Outcome {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

// Runs `awaitable` and stores its outcome. The catch block is left before the
// hand-over, so `error` is then the exception's only reference.
template <class T>
asio::awaitable<void> deliver(asio::awaitable<T> awaitable, std::shared_ptr<Outcome<T>> outcome) {
  std::optional<T> value;
  std::exception_ptr error;
  try {
    T result = co_await std::move(awaitable);
    value.emplace(std::move(result));
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(outcome->mutex);
    outcome->value = std::move(value);
    outcome->error = std::move(error);
    outcome->done = true;
  }
  outcome->ended.notify_all();
}

// Spawns `awaitable` on a new strand of the runtime; `after`, when given,
// emits a terminal cancellation to it after that long. Waits up to `limit`,
// then cancels it and allows it a moment to end.
template <class T>
T run_on_runtime(asio::awaitable<T> awaitable, std::optional<std::chrono::milliseconds> after,
                 std::chrono::milliseconds limit) {
  auto strand = runtime::make_strand();
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto cancel = [strand, signal] { asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); }); };
  std::shared_ptr<asio::steady_timer> timer;
  auto outcome = std::make_shared<Outcome<T>>();
  // Spawned and timed from the strand, so the signal is only touched there.
  std::promise<void> spawned;
  asio::post(strand, [&] {
    asio::co_spawn(strand, deliver(std::move(awaitable), outcome),
                   asio::bind_cancellation_slot(signal->slot(), asio::detached));
    if (after) {
      timer = std::make_shared<asio::steady_timer>(strand, *after);
      timer->async_wait([signal, timer](std::error_code error) {
        if (!error) signal->emit(asio::cancellation_type::terminal);
      });
    }
    spawned.set_value();
  });
  // The spawn reaches the strand at once unless the runtime is stuck: then the
  // test ends here, since the posted work still refers to this frame.
  if (spawned.get_future().wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "run_on_runtime: the runtime did not start the awaitable\n");
    std::abort();
  }
  std::unique_lock lock(outcome->mutex);
  if (!outcome->ended.wait_for(lock, limit, [&] { return outcome->done; })) {
    lock.unlock();
    cancel();
    lock.lock();
    if (!outcome->ended.wait_for(lock, std::chrono::seconds(10), [&] { return outcome->done; })) {
      throw std::runtime_error("the coroutine did not end in time, nor after its cancellation");
    }
    if (timer) asio::post(strand, [timer] { timer->cancel(); });
    throw std::runtime_error("the coroutine did not end in time");
  }
  if (timer) asio::post(strand, [timer] { timer->cancel(); });
  // Taken out under the lock: from here on only this thread touches them.
  std::exception_ptr error = std::move(outcome->error);
  std::optional<T> value = std::move(outcome->value);
  lock.unlock();
  if (error) std::rethrow_exception(std::move(error));
  return std::move(*value);
}

}  // namespace detail

template <class T>
T run_awaitable(asio::awaitable<T> awaitable, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return detail::run_on_runtime(std::move(awaitable), std::nullopt, limit);
}

// As run_awaitable, and emits a terminal cancellation to the coroutine after `after`.
template <class T>
T run_awaitable_cancelled_after(asio::awaitable<T> awaitable, std::chrono::milliseconds after,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return detail::run_on_runtime(std::move(awaitable), std::optional(after), limit);
}

}  // namespace vorn::testing
