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

#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>
#include <grpc/support/cpu.h>

#include "runtime/thread_group.h"

namespace grpc_event_engine::experimental {
// The process's default event engine, made on first use; libgrpc exports it,
// but its declaration is in a header the development package does not install.
std::shared_ptr<EventEngine> GetDefaultEventEngine();
}  // namespace grpc_event_engine::experimental

namespace grpc_core {
// gRPC's closure executors; libgrpc exports these members, but the class is
// declared in a header the development package does not install.
class Executor {
 public:
  // Ends the threads of the default executor ("default-executor") and has
  // gRPC run the closures it hands that executor on the thread that hands
  // them over (at the end of its current gRPC call), as gRPC does around a
  // fork. true starts its first thread again.
  static void SetThreadingDefault(bool enable);
};
}  // namespace grpc_core

namespace vorn::net {
namespace {

using grpc_event_engine::experimental::EventEngine;
using namespace std::chrono_literals;

constexpr auto kEngineCheckLimit = 5s;

// The threads gRPC (1.51) runs at once by the end of the first call: when
// initialised, the first thread of each of its two executors
// ("default-executor", ended again by start_grpc, "resolver-executor") and its
// timer thread ("grpc_global_timer"), which starts a second at the first timer
// it runs; when the default event engine is made, a pool of one thread per
// configured CPU, 2 to 32 ("event_engine"), which adds a thread when a task
// reaches it before its threads wait for work (the engine check's own, at
// least) and that thread another when more tasks are queued, and the engine's
// timer thread ("timer_manager").
//
// With GRPC_DNS_RESOLVER=native, gRPC resolves names on its resolver
// executor, which adds threads as lookups queue, up to two per configured CPU,
// and loses the lookups it hands a thread that did not start: room is needed
// for all of them.
std::size_t grpc_thread_count() {
  std::size_t count = 3 + 1 + std::clamp(gpr_cpu_num_cores(), 2U, 32U) + 2 + 1;
  const char* resolver = std::getenv("GRPC_DNS_RESOLVER");
  if (resolver != nullptr && ::strcasecmp(resolver, "native") == 0) count += std::max(1U, 2 * gpr_cpu_num_cores()) - 1;
  return count;
}

// Starts `count` threads that run together, then ends them and waits until
// the system has let go of them (a thread still counts against a thread
// limit for a moment after it was joined). Throws ThreadStartFailure naming
// the cause when one cannot start. Plain POSIX threads, as gRPC starts its
// own: they stand in for gRPC's, not for the module's.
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

// The names (as the system shortens them) of the threads gRPC starts once
// when initialised and when its event engine is made, but its pool's (which
// engine_runs checks): the resolver executor's, gRPC's timer thread and the
// engine's timer thread.
constexpr std::array<std::string_view, 3> kOnceStarted = {"resolver-execut", "grpc_global_tim", "timer_manager"};

// The first name of kOnceStarted that no thread of the process has within
// kEngineCheckLimit (a thread names itself once it runs), or an empty view
// when each has one, or when the process's threads cannot be listed.
std::string_view missing_grpc_thread() {
  auto deadline = std::chrono::steady_clock::now() + kEngineCheckLimit;
  for (;;) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) return {};
    std::set<std::string> names;
    for (const auto& task : tasks) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name)) names.insert(std::move(name));
    }
    auto missing = std::find_if(kOnceStarted.begin(), kOnceStarted.end(),
                                [&](std::string_view name) { return !names.contains(std::string(name)); });
    if (missing == kOnceStarted.end()) return {};
    if (std::chrono::steady_clock::now() >= deadline) return *missing;
    std::this_thread::sleep_for(100us);
  }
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
  grpc_init();
  // The default executor adds a thread whenever its queues grow, and loses
  // the closures it hands a thread that could not start; run inline, they
  // need no thread. The resolver executor keeps its thread, for blocking
  // name lookups (GRPC_DNS_RESOLVER=native) off the threads that call gRPC.
  grpc_core::Executor::SetThreadingDefault(false);
  g_engine = new std::shared_ptr<EventEngine>(grpc_event_engine::experimental::GetDefaultEventEngine());
  // A start refused in the moment between the check and gRPC's own starts
  // leaves gRPC without that thread for good.
  std::string failure;
  if (!engine_runs(**g_engine)) {
    failure = "its event engine ran no task within " + std::to_string(kEngineCheckLimit.count()) + " s";
  } else if (auto missing = missing_grpc_thread(); !missing.empty()) {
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
