// Runs one coroutine to its end on a strand of the process runtime, with a
// bound on the wait: a coroutine that does not end in time is cancelled and
// fails the test instead of hanging it. The runtime is never destroyed, so
// threads that post completions to the coroutine (the download thread, gRPC's
// own) never race with the end of a test.
#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

#include "runtime/runtime.h"

namespace vorn::testing {

// co_spawn needs a default-constructible result; results of the project are not.
template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> awaitable) {
  co_return co_await std::move(awaitable);
}

namespace detail {

// Spawns `awaitable` on a new strand of the runtime; `after`, when given,
// emits a terminal cancellation to it after that long. Waits up to `limit`,
// then cancels it and allows it a moment to end.
template <class T>
T run_on_runtime(asio::awaitable<T> awaitable, std::optional<std::chrono::milliseconds> after,
                 std::chrono::milliseconds limit) {
  auto strand = runtime::make_strand();
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto cancel = [strand, signal] {
    asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
  };
  std::shared_ptr<asio::steady_timer> timer;
  std::future<std::optional<T>> future;
  // Spawned and timed from the strand, so the signal is only touched there.
  std::promise<void> spawned;
  asio::post(strand, [&] {
    future = asio::co_spawn(strand, as_optional(std::move(awaitable)),
                            asio::bind_cancellation_slot(signal->slot(), asio::use_future));
    if (after) {
      timer = std::make_shared<asio::steady_timer>(strand, *after);
      timer->async_wait([signal, timer](std::error_code error) {
        if (!error) signal->emit(asio::cancellation_type::terminal);
      });
    }
    spawned.set_value();
  });
  spawned.get_future().wait();
  if (future.wait_for(limit) != std::future_status::ready) {
    cancel();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      throw std::runtime_error("the coroutine did not end in time, nor after its cancellation");
    }
    if (timer) asio::post(strand, [timer] { timer->cancel(); });
    throw std::runtime_error("the coroutine did not end in time");
  }
  if (timer) asio::post(strand, [timer] { timer->cancel(); });
  return *future.get();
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
