#include "net/grpc_threads.h"

#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <absl/status/status.h>
#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>
#include <grpc/support/cpu.h>

#include "runtime/thread_group.h"

namespace grpc_event_engine::experimental {
// The process's default event engine, made on first use; libgrpc exports it,
// but its declaration is in a header the development package does not install.
std::shared_ptr<EventEngine> GetDefaultEventEngine();
}  // namespace grpc_event_engine::experimental

// gRPC's closure; vorn::net::Closure below lays out what an executor uses.
struct grpc_closure;

namespace grpc_core {
enum class ExecutorType { DEFAULT = 0, RESOLVER, NUM_EXECUTORS };
enum class ExecutorJobType { SHORT = 0, LONG, NUM_JOB_TYPES };
// gRPC's closure executors; libgrpc exports these members, but the class is
// declared in a header the development package does not install.
class Executor {
 public:
  // Hands `closure` to the executor `type` as a job of `kind`.
  static void Run(grpc_closure* closure, absl::Status error, ExecutorType type, ExecutorJobType kind);
};
}  // namespace grpc_core

namespace vorn::net {
namespace {

using grpc_event_engine::experimental::EventEngine;
using namespace std::chrono_literals;

constexpr auto kEngineCheckLimit = 5s;
// The name of the threads that check the room for gRPC's.
constexpr const char* kCheckName = "vorn-grpc-check";

// True when gRPC resolves names with the system's resolver, on its resolver
// executor's threads, rather than with c-ares on its pollers.
bool native_resolver() {
  const char* resolver = std::getenv("GRPC_DNS_RESOLVER");
  return resolver != nullptr && ::strcasecmp(resolver, "native") == 0;
}

// How many threads each of gRPC's executors runs at most: two per
// configured CPU.
std::size_t executor_threads() { return std::max<std::size_t>(1, 2 * gpr_cpu_num_cores()); }

// How many threads gRPC (1.51) runs at once at its largest. When initialised:
// its default executor ("default-executor") and its resolver executor
// ("resolver-executor"), each of which starts one thread and would add more,
// up to executor_threads(), whenever a long job (a connection's backup
// poller, a native name lookup) finds every thread of its busy with one
// (start_grpc has the default executor, and with the native resolver the
// resolver executor, start them all at once); and its timer thread
// ("grpc_global_timer"), which starts a second at the first timer it runs.
// When its default event engine is made: a pool of one thread per configured
// CPU, 2 to 32 ("event_engine"), which adds a thread when a task reaches it
// before its threads wait for work and that thread another when more tasks
// are queued, and the engine's timer thread ("timer_manager").
std::size_t grpc_thread_count() {
  const std::size_t cpus = gpr_cpu_num_cores();
  const std::size_t executor = executor_threads();
  const bool native = native_resolver();
  const std::size_t timers = 2;
  const std::size_t pool = std::clamp<std::size_t>(cpus, 2, 32) + 2;
  const std::size_t engine_timer = 1;
  return executor + (native ? executor : 1) + timers + pool + engine_timer;
}

// Starts `count` threads that run together, then ends them and waits until
// the system has let go of them (a thread still counts against a thread
// limit for a moment after it was joined). Throws ThreadStartFailure naming
// the cause when one cannot start. Plain POSIX threads, as gRPC starts its
// own: they stand in for gRPC's, not for the module's, and carry a name of
// their own (kCheckName) rather than their creator's.
void check_threads_can_start(std::size_t count) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<pid_t> ids;
  } gate;
  gate.ids.assign(count, 0);
  struct Start {
    Gate* gate;
    std::size_t index;
  };
  std::vector<Start> starts(count);
  std::vector<pthread_t> threads;
  threads.reserve(count);
  auto wait_for_release = [](void* argument) -> void* {
    auto* start = static_cast<Start*>(argument);
    Gate& gate = *start->gate;
    ::pthread_setname_np(::pthread_self(), kCheckName);
    std::unique_lock hold(gate.mutex);
    gate.ids[start->index] = ::gettid();
    gate.released.wait(hold, [&] { return gate.release; });
    return nullptr;
  };
  auto end_all = [&] {
    {
      std::lock_guard hold(gate.mutex);
      gate.release = true;
    }
    gate.released.notify_all();
    for (pthread_t thread : threads) ::pthread_join(thread, nullptr);
    auto deadline = std::chrono::steady_clock::now() + 1s;
    for (pid_t id : gate.ids) {
      std::string task = "/proc/self/task/" + std::to_string(id);
      while (id != 0 && ::access(task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100us);
      }
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    starts[i] = Start{&gate, i};
    pthread_t thread;
    if (int error = ::pthread_create(&thread, nullptr, wait_for_release, &starts[i]); error != 0) {
      end_all();
      throw runtime::ThreadStartFailure("vorn_sdk could not start gRPC's threads: " +
                                        std::system_category().message(error) + " (gRPC needs room for " +
                                        std::to_string(count) + " threads)");
    }
    threads.push_back(thread);
  }
  end_all();
}

// True when `engine` runs a task within kEngineCheckLimit: its pool runs.
bool engine_runs(EventEngine& engine) {
  struct Ran {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto ran = std::make_shared<Ran>();  // outlives a late task
  engine.Run([ran] {
    std::lock_guard hold(ran->mutex);
    ran->done = true;
    ran->changed.notify_all();
  });
  std::unique_lock hold(ran->mutex);
  return ran->changed.wait_for(hold, kEngineCheckLimit, [&] { return ran->done; });
}

// The id of the thread an entry of /proc/self/task stands for.
pid_t task_id(const std::filesystem::directory_entry& task) {
  return static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
}

// The ids of the process's threads running now.
std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) ids.insert(task_id(task));
  return ids;
}

// The names (as the system shortens them) of the threads gRPC starts once,
// when initialised and when its event engine is made, and without which
// timers never fire: gRPC's timer thread and the engine's timer thread. (The
// executors' threads are checked by grow_executor, the engine's pool by
// engine_runs.)
constexpr std::array<std::string_view, 2> kTimerThreads = {"grpc_global_tim", "timer_manager"};

// The first of kTimerThreads that no thread started since `before`
// (the ids running before gRPC was initialised) has within kEngineCheckLimit
// (a thread names itself once it runs), or an empty view when each has one,
// or when the process's threads cannot be listed. Threads that ran before
// are left out: another copy of gRPC in the process (grpcio's) runs threads
// of the same names.
std::string_view missing_grpc_thread(const std::set<pid_t>& before) {
  auto deadline = std::chrono::steady_clock::now() + kEngineCheckLimit;
  for (;;) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) return {};
    std::set<std::string> names;
    for (const auto& task : tasks) {
      if (before.contains(task_id(task))) continue;
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name)) names.insert(std::move(name));
    }
    auto missing = std::find_if(kTimerThreads.begin(), kTimerThreads.end(),
                                [&](std::string_view name) { return !names.contains(std::string(name)); });
    if (missing == kTimerThreads.end()) return {};
    if (std::chrono::steady_clock::now() >= deadline) return *missing;
    std::this_thread::sleep_for(100us);
  }
}

// A closure of gRPC's core: its first four fields, and room for the fields a
// build of gRPC with debugging on adds after them.
struct Closure {
  void* next = nullptr;                     // the executor's queue link
  void (*run)(void*, absl::Status) = nullptr;  // called with `argument` and the error
  void* argument = nullptr;
  std::uintptr_t error = 0;                 // none
  std::array<std::byte, 96> debugging{};
};
static_assert(sizeof(Closure) >= 128);

// Has gRPC's executor `type` start all the threads it may ever run (two per
// configured CPU) now, and keep them: an executor adds a thread when a long
// job finds a long job queued on each of its threads, so `count` long jobs
// that each wait until all have begun make it start a thread for each. A
// thread it would add later, when a limit may have taken the room, and that
// did not start would lose the closures handed to it; this way it never
// starts one again. False when not every job began within kEngineCheckLimit
// (a thread did not start).
bool grow_executor(grpc_core::ExecutorType type, std::size_t count) {
  struct Barrier {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t begun = 0;
    std::size_t count = 0;
    bool release = false;
  };
  auto barrier = std::make_shared<Barrier>();
  barrier->count = count;
  struct Job {
    Closure closure;
    std::shared_ptr<Barrier> barrier;
  };
  auto wait_for_all = [](void* argument, absl::Status) {
    std::unique_ptr<Job> job(static_cast<Job*>(argument));
    Barrier& barrier = *job->barrier;
    std::unique_lock hold(barrier.mutex);
    ++barrier.begun;
    barrier.changed.notify_all();
    barrier.changed.wait_for(hold, kEngineCheckLimit,
                             [&] { return barrier.release || barrier.begun == barrier.count; });
  };
  for (std::size_t i = 0; i < count; ++i) {
    auto* job = new Job{};
    job->barrier = barrier;
    job->closure.run = wait_for_all;
    job->closure.argument = job;
    grpc_core::Executor::Run(reinterpret_cast<grpc_closure*>(&job->closure), absl::OkStatus(), type,
                             grpc_core::ExecutorJobType::LONG);
  }
  std::unique_lock hold(barrier->mutex);
  bool all = barrier->changed.wait_for(hold, kEngineCheckLimit, [&] { return barrier->begun == barrier->count; });
  barrier->release = true;
  barrier->changed.notify_all();
  return all;
}

std::mutex g_starting;
std::atomic<bool> g_started{false};
// Set once gRPC is initialised; never destroyed.
std::shared_ptr<EventEngine>* g_engine = nullptr;  // guarded by g_starting
// Set when gRPC was initialised but its threads do not run: gRPC cannot
// start them again, so every later start_grpc() throws it at once.
std::string* g_broken = nullptr;  // guarded by g_starting

}  // namespace

void start_grpc() {
  if (g_started.load(std::memory_order_acquire)) return;
  std::lock_guard hold(g_starting);
  if (g_started.load(std::memory_order_relaxed)) return;
  if (g_broken != nullptr) throw runtime::ThreadStartFailure(*g_broken);
  check_threads_can_start(grpc_thread_count());
  const std::set<pid_t> before = thread_ids();
  grpc_init();
  g_engine = new std::shared_ptr<EventEngine>(grpc_event_engine::experimental::GetDefaultEventEngine());
  // A start refused in the moment between the check and gRPC's own starts
  // leaves gRPC without that thread for good.
  std::string failure;
  if (!grow_executor(grpc_core::ExecutorType::DEFAULT, executor_threads()) ||
      (native_resolver() && !grow_executor(grpc_core::ExecutorType::RESOLVER, executor_threads()))) {
    failure = "its executors' threads did not all start within " + std::to_string(kEngineCheckLimit.count()) + " s";
  } else if (!engine_runs(**g_engine)) {
    failure = "its event engine ran no task within " + std::to_string(kEngineCheckLimit.count()) + " s";
  } else if (auto missing = missing_grpc_thread(before); !missing.empty()) {
    failure = "its thread " + std::string(missing) + " is not running";
  }
  if (!failure.empty()) {
    g_broken = new std::string("vorn_sdk could not start gRPC's threads: " + failure +
                               ", and gRPC cannot start it again: the process must restart");
    throw runtime::ThreadStartFailure(*g_broken);
  }
  g_started.store(true, std::memory_order_release);
}

}  // namespace vorn::net
