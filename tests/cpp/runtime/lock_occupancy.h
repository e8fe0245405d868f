// What the fair-lock stress tests share: who holds the lock while many
// acquirers race grants and cancellations, and whether two ever overlapped.
#pragma once

#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/operation.h"

namespace vorn::runtime::testing {

struct Occupancy {
  std::atomic<int> writers{0};
  std::atomic<int> readers{0};
  std::atomic<bool> overlap{false};

  // Called by a holder of the lock: counts it as a writer or a reader for one
  // turn of its executor, noting an overlap (a writer beside anybody).
  asio::awaitable<void> hold(bool writer) {
    if (writer) {
      if (writers.fetch_add(1) != 0 || readers.load() != 0) overlap = true;
    } else {
      ++readers;
      if (writers.load() != 0) overlap = true;
    }
    struct Leave {
      std::atomic<int>& counter;
      ~Leave() { --counter; }
    } leave{writer ? writers : readers};
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
};

// Cancels the operation just started, or an earlier one, or none, at random.
inline void cancel_at_random(std::vector<std::shared_ptr<Operation>>& ops, std::mt19937& random) {
  switch (random() % 4) {
    case 0: ops.back()->cancel(); break;
    case 1: ops[random() % ops.size()]->cancel(); break;
    default: break;
  }
}

}  // namespace vorn::runtime::testing
