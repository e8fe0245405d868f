#include "runtime/runtime.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vorn::runtime {
namespace {

thread_local bool t_on_worker = false;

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

  Runtime() {
    ::pthread_atfork(nullptr, nullptr, &mark_forked_child);
    // One thread: the completions it runs wait for the embedding interpreter's
    // lock, which a second thread would only wait for as well.
    std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "vorn-complete");
      completions.run();
    }).detach();
    for (std::size_t i = 0; i < workers; ++i) {
      // Detached: the context is never destroyed, so its workers run until the
      // process ends; nothing joins them at exit.
      std::thread([this] {
        t_on_worker = true;
        ::pthread_setname_np(::pthread_self(), "vorn-io");
        context.run();
      }).detach();
    }
  }
};

// Made once, never deleted: worker threads may still touch it while the
// process exits. Reachable through this pointer, so no leak is reported.
std::atomic<Runtime*> g_runtime{nullptr};
std::once_flag g_runtime_once;

Runtime& get() {
  std::call_once(g_runtime_once, [] { g_runtime.store(new Runtime()); });
  return *g_runtime.load();
}

}  // namespace

asio::io_context& io_context() { return get().context; }

Strand make_strand() { return Strand(InlineCapableExecutor(get().context.get_executor())); }

bool& detail::inline_strands_allowed() {
  thread_local bool allowed = false;
  return allowed;
}

asio::awaitable<void> continue_on_workers() {
  if (!running_inline()) co_return;
  // A post never runs inline: it goes to the I/O context's workers.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::io_context& completion_thread() { return get().completions; }

std::size_t worker_count() { return get().workers; }

bool on_worker_thread() { return t_on_worker; }

bool inherited_through_fork() { return g_forked_child.load(std::memory_order_relaxed); }

}  // namespace vorn::runtime
