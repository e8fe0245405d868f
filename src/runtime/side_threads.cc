#include "runtime/side_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/thread_group.h"

namespace vorn::runtime {
namespace {

// A few threads serving works from one queue of their own, a step at a
// time, in the order side_threads.h states. The queue is a heap by due, then
// by when a work was first queued. A thread takes the work at its front;
// after each step, with the lock held again, its work goes back to the heap
// only if the heap's front is due before it (by the same order: a work
// queued later with an equal due never takes its place), and the thread
// takes that one.
//
// A thread whose work goes on runs the next step at once: it does not hand
// the work back to the queue and wait to be woken for it. A thread woken
// for every step would, each time it wakes, pre-empt the process's other
// threads (the event loop's among them), which shows as stalls of several
// milliseconds in other calls. So a thread sleeps only when no work waits.
//
// Made on first use and never destroyed (like the runtime's): their threads
// run until the process ends, and nothing joins them.
class SideThreads {
 public:
  // One step of a work: what the work has left after it, 0 when done.
  using Step = std::function<std::size_t()>;
  // A work's rank: the lower, the sooner served.
  using Due = std::uint64_t;

  SideThreads(const char* name, std::size_t count) : threads_(name, count, [this] { run(); }) {}

  // How many threads serve the queue now: all of them, unless a start
  // failed (at a thread limit) and no later start has made up for it.
  std::size_t running() const { return threads_.started(); }

  // Starts the threads still missing. Throws ThreadStartFailure only when
  // none runs: while some do, they serve the queue, and the next call tries
  // the missing ones again.
  void start() {
    try {
      threads_.start();
    } catch (const ThreadStartFailure&) {
      if (threads_.started() == 0) throw;
    }
  }

  // Queues a work.
  void push(Due due, Step step) {
    {
      std::lock_guard hold(mutex_);
      queue_locked(Queued{due, next_order_++, std::move(step)});
    }
    ready_.notify_one();
  }

 private:
  struct Queued {
    Due due;
    std::uint64_t order;  // when it was first queued
    Step step;
  };

  // The heap's order: the earliest due at the front, then the first queued.
  static bool goes_after(const Queued& a, const Queued& b) {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }

  void queue_locked(Queued work) {
    queue_.push_back(std::move(work));
    std::push_heap(queue_.begin(), queue_.end(), &goes_after);
  }

  Queued take_first_locked() {
    std::pop_heap(queue_.begin(), queue_.end(), &goes_after);
    Queued first = std::move(queue_.back());
    queue_.pop_back();
    return first;
  }

  [[noreturn]] void run() {
    std::unique_lock hold(mutex_);
    for (;;) {
      ready_.wait(hold, [this] { return !queue_.empty(); });
      Queued work = take_first_locked();
      for (;;) {
        hold.unlock();
        std::size_t left = work.step();
        hold.lock();
        if (left == 0) break;
        if (!queue_.empty() && goes_after(work, queue_.front())) {
          queue_locked(std::move(work));
          break;
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Queued> queue_;  // a heap, by goes_after
  std::uint64_t next_order_ = 0;
  ThreadGroup threads_;  // last: its threads use the members above
};

SideThreads& set_up_threads() {
  static SideThreads* const threads = new SideThreads("vorn-setup", 1);
  return *threads;
}

// The hashing threads' clock (side_threads.h), and the last mark given.
std::atomic<HashingProgress> hashing_clock{0};
std::atomic<HashingProgress> last_mark{0};

SideThreads& hashing_threads() {
  static SideThreads* const threads = new SideThreads("vorn-hash", hashing_thread_count());
  return *threads;
}

// Where work handed over stands. Whoever moves it out of `queued` settles
// who goes on: the side thread that takes it (running its next step), or the
// cancellation that finds it waiting for one (the work is then dropped). A
// cancellation that finds a step running asks the side thread to stop after
// it.
enum class Stage { queued, running, stop_asked, settled };

template <class Handler>
struct HandOver {
  HandOver(Handler h, SideThreads::Step s) : handler(std::move(h)), step(std::move(s)) {}
  std::atomic<Stage> stage{Stage::queued};
  std::optional<Handler> handler;  // touched only by whoever settled the stage
  SideThreads::Step step;          // touched only by the side thread running it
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

// The next step of a handed-over work, on a side thread: what the work has
// left after it; 0 once the work has ended (done, failed or cancelled) and
// its operation is resumed.
template <class Handler>
std::size_t take_step(const std::shared_ptr<HandOver<Handler>>& state) {
  Stage expected = Stage::queued;
  if (!state->stage.compare_exchange_strong(expected, Stage::running, std::memory_order_acq_rel)) {
    state->step = nullptr;  // its operation was cancelled while it waited: nobody waits for it
    return 0;
  }
  std::exception_ptr failure;
  std::size_t left = 0;
  try {
    left = state->step();
  } catch (...) {
    failure = std::current_exception();
    left = 0;
  }
  if (left != 0) {
    expected = Stage::running;
    if (state->stage.compare_exchange_strong(expected, Stage::queued, std::memory_order_acq_rel)) return left;
    failure = aborted();  // cancelled during this step: the steps after it are not run
  }
  state->step = nullptr;
  state->stage.store(Stage::settled, std::memory_order_release);
  complete(state, failure);
  return 0;
}

// Hands a work of `size` units made at `made` over to `threads`; it is due
// at `made` plus its size times the threads running once they are started
// (side_threads.h).
asio::awaitable<void> run_on(SideThreads& threads, HashingProgress made, std::size_t size, SideThreads::Step step) {
  // Before anything is queued: a start that fails ends the operation here.
  threads.start();
  const SideThreads::Due due = made + SideThreads::Due{size} * threads.running();
  auto initiate = [&threads, due, &step](auto handler) {
    using Handler = decltype(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto state = std::make_shared<HandOver<Handler>>(std::move(handler), std::move(step));
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(state)](asio::cancellation_type) {
        auto state = weak.lock();
        if (!state) return;
        Stage expected = Stage::queued;
        if (state->stage.compare_exchange_strong(expected, Stage::settled, std::memory_order_acq_rel)) {
          complete(std::move(state), aborted());
          return;
        }
        expected = Stage::running;
        state->stage.compare_exchange_strong(expected, Stage::stop_asked, std::memory_order_acq_rel);
      });
    }
    threads.push(due, [state = std::move(state)] { return take_step(state); });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(initiate,
                                                                                          asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> run_on_set_up_thread(std::function<void()> work) {
  // Every set-up is due alike: they run in the order queued.
  return run_on(set_up_threads(), 0, 0, [work = std::move(work)] {
    work();
    return std::size_t{0};
  });
}

HashingProgress hashing_progress_mark() {
  HashingProgress now = hashing_clock.load(std::memory_order_relaxed);
  HashingProgress before = last_mark.load(std::memory_order_relaxed);
  HashingProgress mark = 0;
  do {
    mark = std::max(now, before + 1);
  } while (!last_mark.compare_exchange_weak(before, mark, std::memory_order_relaxed));
  return mark;
}

asio::awaitable<void> run_on_hashing_threads(HashingProgress made, std::size_t size,
                                             std::function<std::size_t()> step) {
  // Only steps that ran and returned move the clock: a step skipped after a
  // cancel, or one that threw, did nothing that counts.
  return run_on(hashing_threads(), made, size, [step = std::move(step), left = size]() mutable {
    std::size_t now_left = step();
    if (now_left < left) hashing_clock.fetch_add(left - now_left, std::memory_order_relaxed);
    left = now_left;
    return now_left;
  });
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
