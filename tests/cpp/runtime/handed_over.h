// Work handed to the side threads by operations of the tests' own: the
// operation's outcome kept past a wait that timed out, work that runs until
// released, and a hand-over counted once it is queued.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "runtime/operation.h"
#include "runtime/side_threads.h"
#include "wait.h"

namespace vorn::runtime::testing {

using Runner = asio::awaitable<void> (*)(std::function<void()>);

// A work of one step on the hashing threads, due before any other: made at
// the clock's start, of no size.
inline asio::awaitable<void> run_once_on_hashing_threads(std::function<void()> work) {
  return run_on_hashing_threads(0, 0, [work = std::move(work)] {
    work();
    return std::size_t{0};
  });
}

// An operation that hands `work` over with `run`; its outcome arrives in
// `ended`, which outlives a wait that timed out.
struct HandedOver {
  std::shared_ptr<std::promise<Outcome<void>>> ended = std::make_shared<std::promise<Outcome<void>>>();
  std::shared_future<Outcome<void>> outcome = ended->get_future().share();
  std::shared_ptr<Operation> op;

  HandedOver(Runner run, std::function<void()> work)
      : HandedOver([run, work]() -> asio::awaitable<void> { co_await run(work); }) {}
  // A work of `size` units on the hashing threads, made at `made`.
  HandedOver(HashingProgress made, std::size_t size, std::function<std::size_t()> step)
      : HandedOver([made, size, step]() -> asio::awaitable<void> {
          co_await run_on_hashing_threads(made, size, step);
        }) {}
  explicit HandedOver(std::function<asio::awaitable<void>()> body) {
    op = spawn(std::move(body), [ended = ended](Outcome<void> outcome) { ended->set_value(std::move(outcome)); });
  }
  bool ended_within(std::chrono::milliseconds limit) const {
    return outcome.wait_for(limit) == std::future_status::ready;
  }
};

// Work that runs until released.
struct Blocker {
  std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);

  std::function<void()> work() const {
    return [released = released, started = started, finished = finished] {
      started->store(true);
      released.wait_for(kPatience);
      finished->store(true);
    };
  }
};

// A work of `size` units made at `made`, handed over by an operation that
// counts it in `handed` once it is queued: the count is posted to the
// operation's strand before the hand-over, so it runs only after the
// hand-over's step of the operation has ended.
inline std::unique_ptr<HandedOver> counted_hand_over(std::shared_ptr<std::atomic<std::size_t>> handed,
                                                     HashingProgress made, std::size_t size,
                                                     std::function<std::size_t()> step) {
  return std::make_unique<HandedOver>([handed, made, size, step]() -> asio::awaitable<void> {
    asio::post(co_await asio::this_coro::executor, [handed] { handed->fetch_add(1); });
    co_await run_on_hashing_threads(made, size, step);
  });
}

}  // namespace vorn::runtime::testing
