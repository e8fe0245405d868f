// Threads of one kind that run until the process ends, started on first use.
// A start can fail (EAGAIN at a process's or a cgroup's thread limit): the
// threads started before it serve on and stay counted, the caller gets a
// ThreadStartFailure naming the thread and the cause, and the next start()
// starts only the threads still missing. So no thread ever runs on memory
// that is freed, and there are never more threads of a kind than its count.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace vorn::runtime {

// A thread that could not be started: a resource the process lacks, not an
// internal fault. Its text names the thread and the system's reason.
class ThreadStartFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ThreadGroup {
 public:
  // `count` threads named `name`, each running `body` until the process
  // ends. The group and whatever `body` uses must never be destroyed: the
  // threads are detached, and nothing joins them.
  ThreadGroup(const char* name, std::size_t count, std::function<void()> body);
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts the threads not started yet; nothing once all run (one atomic
  // load). Throws ThreadStartFailure when a start fails.
  void start() {
    if (started_.load(std::memory_order_acquire) < count_) start_missing();
  }

  // How many threads run.
  std::size_t started() const { return started_.load(std::memory_order_acquire); }

 private:
  void start_missing();
  // A thread's whole life: `body_`, run again when an exception escapes it.
  void run_body();

  const char* const name_;
  const std::size_t count_;
  const std::function<void()> body_;
  std::mutex starting_;
  std::atomic<std::size_t> started_{0};
};

}  // namespace vorn::runtime
