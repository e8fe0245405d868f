// Bounded waits for the runtime tests: a deadlock fails, never hangs.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vorn::runtime::testing {

inline constexpr auto kPatience = std::chrono::seconds(20);

// Polls `condition` until it holds or `limit` passes; returns whether it held.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vorn::runtime::testing
