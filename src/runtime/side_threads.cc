#include "runtime/side_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sched.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace vorn::runtime {
namespace {

// A few threads taking turns from one queue of their own. A turn runs one
// step of a work and says whether the work wants another: it then goes to
// the back of the queue when other works wait there, and straight on, on the
// same thread, when none does. So a thread sleeps only when there is no work
// at all: a busy thread is not put to sleep and woken again between steps,
// which would let it wake ahead of the process's other threads each time.
// Made on first use and never destroyed (like the runtime's): their threads
// run until the process ends, and nothing joins them.
class SideThreads {
 public:
  // One turn of a work; true when the work wants another.
  using Work = std::function<bool()>;

  SideThreads(const char* name, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::thread([this, name] {
        ::pthread_setname_np(::pthread_self(), name);
        run();
      }).detach();
    }
  }

  void push(Work work) {
    {
      std::lock_guard hold(mutex_);
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    std::unique_lock hold(mutex_);
    for (;;) {
      ready_.wait(hold, [this] { return !queue_.empty(); });
      Work work = std::move(queue_.front());
      queue_.pop_front();
      for (;;) {
        hold.unlock();
        bool again = work();
        hold.lock();
        if (!again) break;
        if (!queue_.empty()) {
          queue_.push_back(std::move(work));
          break;
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Work> queue_;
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
// who goes on: the side thread that takes its turn (running its next step),
// or the cancellation that finds it waiting for one (the work is then
// dropped). A cancellation that finds a step running asks the side thread to
// stop after it.
enum class Turn { queued, running, stop_asked, settled };

template <class Handler>
struct HandOver {
  HandOver(Handler h, std::function<bool()> s) : handler(std::move(h)), step(std::move(s)) {}
  std::atomic<Turn> turn{Turn::queued};
  std::optional<Handler> handler;  // touched only by whoever settled the turn
  std::function<bool()> step;      // touched only by the side thread holding the turn
};

std::exception_ptr aborted() { return std::make_exception_ptr(std::system_error(asio::error::operation_aborted)); }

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

// One turn of a work on a side thread: its next step; true when the work
// wants another turn.
template <class Handler>
bool take_turn(const std::shared_ptr<HandOver<Handler>>& state) {
  Turn expected = Turn::queued;
  if (!state->turn.compare_exchange_strong(expected, Turn::running, std::memory_order_acq_rel)) {
    state->step = nullptr;  // its operation was cancelled while it waited: nobody waits for it
    return false;
  }
  std::exception_ptr failure;
  bool done = true;
  try {
    done = state->step();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!done) {
    expected = Turn::running;
    if (state->turn.compare_exchange_strong(expected, Turn::queued, std::memory_order_acq_rel)) return true;
    failure = aborted();  // cancelled during this step: the steps after it are not run
  }
  state->step = nullptr;
  state->turn.store(Turn::settled, std::memory_order_release);
  complete(state, failure);
  return false;
}

asio::awaitable<void> run_on(SideThreads& threads, std::function<bool()> step) {
  auto initiate = [&threads, &step](auto handler) {
    using Handler = decltype(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto state = std::make_shared<HandOver<Handler>>(std::move(handler), std::move(step));
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(state)](asio::cancellation_type) {
        auto state = weak.lock();
        if (!state) return;
        Turn expected = Turn::queued;
        if (state->turn.compare_exchange_strong(expected, Turn::settled, std::memory_order_acq_rel)) {
          complete(std::move(state), aborted());
          return;
        }
        expected = Turn::running;
        state->turn.compare_exchange_strong(expected, Turn::stop_asked, std::memory_order_acq_rel);
      });
    }
    threads.push([state = std::move(state)] { return take_turn(state); });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(initiate,
                                                                                          asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> run_on_set_up_thread(std::function<void()> work) {
  return run_on(set_up_threads(), [work = std::move(work)] {
    work();
    return true;
  });
}

asio::awaitable<void> run_in_turns_on_hashing_threads(std::function<bool()> step) {
  return run_on(hashing_threads(), std::move(step));
}

std::size_t hashing_thread_count() {
  std::size_t cpus = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cpus = static_cast<std::size_t>(CPU_COUNT(&allowed));
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cpus / 2, 1, 4);
}

}  // namespace vorn::runtime
