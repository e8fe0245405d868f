#include "runtime/side_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace vorn::runtime {
namespace {

// A few threads running one context of their own. Made on first use and
// never destroyed (like the runtime's): their threads run until the process
// ends, and nothing joins them.
struct SideThreads {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{context.get_executor()};

  SideThreads(const char* name, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::thread([this, name] {
        ::pthread_setname_np(::pthread_self(), name);
        context.run();
      }).detach();
    }
  }
};

SideThreads& set_up_threads() {
  static SideThreads* const threads = new SideThreads("vorn-setup", 1);
  return *threads;
}

SideThreads& hashing_threads() {
  static SideThreads* const threads = new SideThreads("vorn-hash", hashing_thread_count());
  return *threads;
}

// Where work handed over stands. Whoever moves it out of `queued` settles
// who completes the wait: the side thread that starts the work, or the
// cancellation that finds it not started (the work is then skipped).
enum class Turn { queued, running, abandoned };

template <class Handler>
struct HandOver {
  explicit HandOver(Handler h) : handler(std::move(h)) {}
  std::atomic<Turn> turn{Turn::queued};
  std::optional<Handler> handler;  // touched only by whoever settled the turn
};

// Resumes the waiting operation on its own executor (never on a side
// thread, never inside the cancellation that settled it), after taking its
// cancellation handler out of the slot there: slots are used on that
// executor only.
template <class Handler>
void complete(std::shared_ptr<HandOver<Handler>> state, std::exception_ptr failure) {
  auto executor = asio::get_associated_executor(*state->handler);
  asio::post(executor, [state = std::move(state), failure]() mutable {
    Handler handler = std::move(*state->handler);
    state->handler.reset();
    asio::get_associated_cancellation_slot(handler).clear();
    std::move(handler)(failure);
  });
}

asio::awaitable<void> run_on(SideThreads& threads, std::function<void()> work) {
  auto initiate = [&threads, &work](auto handler) {
    using Handler = decltype(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto state = std::make_shared<HandOver<Handler>>(std::move(handler));
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(state)](asio::cancellation_type) {
        auto state = weak.lock();
        if (!state) return;
        Turn expected = Turn::queued;
        if (!state->turn.compare_exchange_strong(expected, Turn::abandoned, std::memory_order_acq_rel)) return;
        complete(std::move(state), std::make_exception_ptr(std::system_error(asio::error::operation_aborted)));
      });
    }
    asio::post(threads.context, [state = std::move(state), work = std::move(work)]() mutable {
      Turn expected = Turn::queued;
      if (!state->turn.compare_exchange_strong(expected, Turn::running, std::memory_order_acq_rel)) {
        return;  // its operation was cancelled while it was queued: nobody waits for it
      }
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      complete(std::move(state), failure);
    });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(initiate,
                                                                                          asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> run_on_set_up_thread(std::function<void()> work) {
  return run_on(set_up_threads(), std::move(work));
}

asio::awaitable<void> run_on_hashing_threads(std::function<void()> work) {
  return run_on(hashing_threads(), std::move(work));
}

std::size_t hashing_thread_count() {
  std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores / 2, 1, 4);
}

}  // namespace vorn::runtime
