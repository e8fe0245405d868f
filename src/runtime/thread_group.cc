#include "runtime/thread_group.h"

#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <cxxabi.h>
#include <pthread.h>

#include "base/thread_starts.h"

namespace vorn::runtime {

ThreadGroup::ThreadGroup(const char* name, std::size_t count, std::function<void()> body)
    : name_(name), count_(count), body_(std::move(body)) {}

void ThreadGroup::start_missing() {
  std::lock_guard hold(starting_);
  std::shared_lock gate(base::thread_starts_gate());  // not while gRPC starts its threads
  for (std::size_t i = started_.load(std::memory_order_relaxed); i < count_; ++i) {
    try {
      std::thread thread([this] { run_body(); });
      // Named here rather than by the thread itself: a thread starts with its
      // starter's name, and would show it until it ran.
      ::pthread_setname_np(thread.native_handle(), name_);
      thread.detach();
    } catch (const std::system_error& e) {
      throw ThreadStartFailure("vorn_sdk could not start its thread " + std::string(name_) + ": " + e.code().message());
    }
    started_.store(i + 1, std::memory_order_release);
  }
}

void ThreadGroup::run_body() {
  // An exception escaping the body (an allocation that failed in a handler
  // an I/O context runs) would end the process from this thread. The body is
  // run again instead: an I/O context's run() goes on with the work still
  // queued, a queue's loop with its next item.
  for (;;) {
    try {
      body_();
      return;
    } catch (abi::__forced_unwind&) {
      throw;  // the thread is being cancelled: that unwinding must go on
    } catch (...) {
    }
  }
}

}  // namespace vorn::runtime
