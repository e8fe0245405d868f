// Bounded waits for the runtime tests (a deadlock fails, never hangs), and a
// journal of the order in which holders got a lock.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Records the order in which holders got the lock.
class Journal {
 public:
  void add(std::string name) {
    std::lock_guard hold(mutex_);
    names_.push_back(std::move(name));
  }
  std::vector<std::string> names() const {
    std::lock_guard hold(mutex_);
    return names_;
  }
  std::size_t size() const { return names().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

}  // namespace vorn::runtime::testing
