// Runs one coroutine to its end on a private io_context, with a bound on the wait: a coroutine
// that never ends fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

namespace vorn::testing {

// co_spawn needs a default-constructible result; results of the project are not.
template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> awaitable) {
  co_return co_await std::move(awaitable);
}

template <class T>
T run_awaitable(asio::awaitable<T> awaitable, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  asio::io_context io;
  auto future = asio::co_spawn(io, as_optional(std::move(awaitable)), asio::use_future);
  io.run_for(limit);
  // use_future completes on another thread: allow it a moment.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    throw std::runtime_error("the coroutine did not end in time");
  }
  return *future.get();
}

// As run_awaitable, and emits a terminal cancellation to the coroutine after `after`.
template <class T>
T run_awaitable_cancelled_after(asio::awaitable<T> awaitable, std::chrono::milliseconds after,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  asio::io_context io;
  asio::cancellation_signal signal;
  auto future =
      asio::co_spawn(io, as_optional(std::move(awaitable)), asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  asio::steady_timer timer(io, after);
  timer.async_wait([&](std::error_code) { signal.emit(asio::cancellation_type::terminal); });
  io.run_for(limit);
  // use_future completes on another thread: allow it a moment.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    throw std::runtime_error("the coroutine did not end in time");
  }
  return *future.get();
}

}  // namespace vorn::testing
