#include "runtime/runtime.h"

#include <atomic>
#include <mutex>

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/thread_flags.h"
#include "runtime/thread_group.h"

namespace vorn::runtime {
namespace {

// Set in a child forked after the runtime started, by the fork handler the
// runtime registers when it starts: checking a flag costs a call nothing,
// asking the process id costs a system call each time. A grandchild inherits
// the flag already set.
std::atomic<bool> g_forked_child{false};

void mark_forked_child() { g_forked_child.store(true, std::memory_order_relaxed); }

// Two workers. A unary call mostly runs elsewhere (it starts on the calling
// thread and goes on where its status arrives, see inline_start.h); the
// workers run what is posted: cancellations, lock grants, streams, timers,
// and operations whose strand was busy. More workers would mostly add
// wake-ups; two let one operation's work run while another's is posted.
constexpr std::size_t kWorkers = 2;

struct Runtime {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{context.get_executor()};
  std::size_t workers = kWorkers;
  asio::io_context completions;
  asio::executor_work_guard<asio::io_context::executor_type> keep_completing{completions.get_executor()};
  // One thread: the completions it runs wait for the embedding interpreter's
  // lock, which a second thread would only wait for as well.
  ThreadGroup completer{"vorn-complete", 1, [this] { completions.run(); }};
  ThreadGroup worker_threads{"vorn-io", kWorkers, [this] {
                               detail::on_worker() = true;
                               context.run();
                             }};

  Runtime() { ::pthread_atfork(nullptr, nullptr, &mark_forked_child); }

  void start() {
    completer.start();
    worker_threads.start();
  }
};

// Made once, never deleted: its threads may still touch it while the process
// exits. Reachable through this pointer, so no leak is reported.
std::atomic<Runtime*> g_runtime{nullptr};
std::mutex g_runtime_making;

// Made under a mutex, not through std::call_once: an exception leaving
// std::call_once (std::bad_alloc from here) unwinds through glibc's
// pthread_once, which may have to load the unwinder then, and glibc ends the
// process when it cannot. A failed make leaves nothing; the next call tries
// again.
Runtime& made() {
  Runtime* runtime = g_runtime.load(std::memory_order_acquire);
  if (runtime != nullptr) return *runtime;
  std::lock_guard hold(g_runtime_making);
  runtime = g_runtime.load(std::memory_order_relaxed);
  if (runtime == nullptr) {
    runtime = new Runtime();
    g_runtime.store(runtime, std::memory_order_release);
  }
  return *runtime;
}

// The runtime with every thread running; the threads a failed start left
// missing are started here, by the next caller.
Runtime& get() {
  Runtime& runtime = made();
  runtime.start();
  return runtime;
}

}  // namespace

void start() { get(); }

asio::io_context& io_context() { return get().context; }

Strand make_strand() { return Strand(InlineCapableExecutor(get().context.get_executor())); }

asio::awaitable<void> continue_on_workers() {
  if (!running_inline()) co_return;
  // A post never runs inline: it goes to the I/O context's workers.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::io_context& completion_thread() { return get().completions; }

std::size_t worker_count() { return get().workers; }

bool on_worker_thread() { return detail::on_worker(); }

bool inherited_through_fork() { return g_forked_child.load(std::memory_order_relaxed); }

}  // namespace vorn::runtime
