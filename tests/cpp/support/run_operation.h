// Runs a coroutine as an operation of the runtime and waits for it, bounded.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "runtime/operation.h"

namespace vorn::testing {

// The operation's outcome; a test failure (and an empty outcome) when it has
// not ended within `limit`.
template <class F>
auto run_operation(F body, std::chrono::seconds limit = std::chrono::seconds(30)) {
  using T = typename std::invoke_result_t<F&>::value_type;
  auto done = std::make_shared<std::promise<runtime::Outcome<T>>>();
  auto future = done->get_future();
  runtime::spawn(std::move(body), [done](runtime::Outcome<T> outcome) { done->set_value(std::move(outcome)); });
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the operation did not end within " << limit.count() << " s";
    return runtime::Outcome<T>{};
  }
  return future.get();
}

}  // namespace vorn::testing
