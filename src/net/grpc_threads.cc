#include "net/grpc_threads.h"

#include <pthread.h>
#include <sched.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <absl/status/status.h>
#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>
#include <grpc/support/cpu.h>

#include "base/thread_starts.h"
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

// The name of the threads that check the room for gRPC's.
constexpr const char* kCheckName = "vorn-grpc-check";
// The name the thread that starts gRPC bears meanwhile. A thread starts with
// its creator's name and bears it until it names itself, so a thread gRPC
// has created from here but that has not run yet bears this name, which no
// other thread of the process has.
constexpr const char* kStartingName = "grpc-starting";

// True when gRPC resolves names with the system's resolver, on its resolver
// executor's threads, rather than with c-ares on its pollers. gRPC (1.51)
// takes c-ares when GRPC_DNS_RESOLVER is unset, empty or "ares" in any case,
// and the system's resolver for any other value.
bool native_resolver() {
  const char* resolver = std::getenv("GRPC_DNS_RESOLVER");
  return resolver != nullptr && *resolver != '\0' && ::strcasecmp(resolver, "ares") != 0;
}

// How many threads each of gRPC's executors runs at most: two per
// configured CPU.
std::size_t executor_threads() { return std::max<std::size_t>(1, 2 * gpr_cpu_num_cores()); }

// How many threads the pool of gRPC's default event engine starts when it is
// made: one per configured CPU, 2 to 32.
std::size_t pool_threads() { return std::clamp<std::size_t>(gpr_cpu_num_cores(), 2, 32); }

// How many threads gRPC (1.51) runs at once at its largest. When initialised:
// its default executor ("default-executor") and its resolver executor
// ("resolver-executor"), each of which starts one thread and would add more,
// up to executor_threads(), whenever a long job (a connection's backup
// poller, a native name lookup) finds every thread of its busy with one
// (start_grpc has the default executor, and with the native resolver the
// resolver executor, start them all at once); and its timer thread
// ("grpc_global_timer"), which starts a second at the first timer it runs.
// When its default event engine is made: its pool (pool_threads(),
// "event_engine"), which adds a thread when a task reaches it before its
// threads wait for work and that thread another when more tasks are queued,
// and the engine's timer thread ("timer_manager").
std::size_t grpc_thread_count() {
  const std::size_t executor = executor_threads();
  const bool native = native_resolver();
  const std::size_t timers = 2;
  const std::size_t pool = pool_threads() + 2;
  const std::size_t engine_timer = 1;
  return executor + (native ? executor : 1) + timers + pool + engine_timer;
}

// What the C library reserves of the address space for a thread's memory
// arena, made at the thread's first allocation while the process has fewer
// than arena_bound(): 64 MiB on a 64-bit machine, reserved through a mapping
// of twice that, trimmed to alignment.
constexpr std::size_t kArenaSize = std::size_t{64} << 20;

// How many memory arenas the C library makes at most: MALLOC_ARENA_MAX (or
// the tunable glibc.malloc.arena_max) when set, else eight per CPU the
// process may run on (glibc 2.36 counts those, not the configured ones).
std::size_t arena_bound() {
  auto positive = [](const char* text) -> std::size_t {
    if (text == nullptr) return 0;
    long value = std::atol(text);
    return value > 0 ? static_cast<std::size_t>(value) : 0;
  };
  if (std::size_t bound = positive(std::getenv("MALLOC_ARENA_MAX")); bound != 0) return bound;
  if (const char* tunables = std::getenv("GLIBC_TUNABLES"); tunables != nullptr) {
    constexpr std::string_view kName = "glibc.malloc.arena_max=";
    if (const char* at = std::strstr(tunables, kName.data()); at != nullptr) {
      if (std::size_t bound = positive(at + kName.size()); bound != 0) return bound;
    }
  }
  cpu_set_t cpus;
  const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  return 8 * static_cast<std::size_t>(std::max(count, 1));
}

// The size of a new thread's stack.
std::size_t stack_size() {
  std::size_t stack = std::size_t{8} << 20;
  pthread_attr_t defaults;
  if (::pthread_getattr_default_np(&defaults) == 0) {
    ::pthread_attr_getstacksize(&defaults, &stack);
    ::pthread_attr_destroy(&defaults);
  }
  return stack;
}

// The process's address-space limit (ulimit -v) in MiB, or 0 when it has none.
std::size_t address_space_limit_mib() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur >> 20;
}

// The address space the arenas of `count` threads take at most: one each, to
// the C library's bound, and their alignment once.
std::size_t arenas_space_for(std::size_t count) { return std::min(count, arena_bound()) * kArenaSize + kArenaSize; }

// The address space `count` of gRPC's threads take at most: their stacks and
// their arenas.
std::size_t address_space_for(std::size_t count) { return count * stack_size() + arenas_space_for(count); }

// `cause`, and where the process's address space is limited, that limit
// and what gRPC's threads take of it (`needed_mib`, when known).
std::string at_address_space_limit(std::string cause, std::size_t limit_mib, std::size_t needed_mib) {
  cause += ", the address space at its limit of " + std::to_string(limit_mib) + " MiB (ulimit -v)";
  if (needed_mib != 0) cause += ", where gRPC's threads take up to " + std::to_string(needed_mib) + " MiB";
  return cause;
}

// The cause of a thread start refused with `error`: the system's text, and
// where the process's address space is too short for another thread's stack
// (a limit set with ulimit -v, which the system reports as a thread limit),
// that limit.
std::string refusal_cause(int error, std::size_t needed_mib = 0) {
  std::string cause = std::system_category().message(error);
  const std::size_t limit = address_space_limit_mib();
  if (error != EAGAIN || limit == 0) return cause;
  const std::size_t stack = stack_size();
  void* room = ::mmap(nullptr, stack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room != MAP_FAILED) {
    ::munmap(room, stack);
    return cause;
  }
  return at_address_space_limit(std::move(cause), limit, needed_mib);
}

// Starts `count` threads that run together, then ends them and waits until
// the system has let go of them (a thread still counts against a thread
// limit for a moment after it was joined), while the address space their
// memory arenas take is held for them. Throws ThreadStartFailure naming the
// cause when one cannot start, or the address space is too short. Plain
// POSIX threads, as gRPC starts its own: they stand in for gRPC's, not for
// the module's, and carry a name of their own (kCheckName) rather than their
// creator's.
void check_threads_can_start(std::size_t count) {
  auto failure = [&](const std::string& cause) {
    return runtime::ThreadStartFailure("vorn_sdk could not start gRPC's threads: " + cause + " (gRPC needs room for " +
                                       std::to_string(count) + " threads)");
  };
  // Where the address space is limited, the arenas' share is held while the
  // stand-ins take the stacks'. Each of gRPC's threads may make an arena, to
  // the C library's bound: a shortage there fails a thread's start later,
  // once gRPC can no longer start it again, where here it fails this call,
  // and the next can try. Arenas the process has already are not counted
  // off: the check may ask for more than gRPC then takes, never less.
  struct Mapping {
    void* address = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping() {
      if (address != MAP_FAILED) ::munmap(address, size);
    }
  } arenas;
  if (const std::size_t limit = address_space_limit_mib(); limit != 0) {
    arenas.size = arenas_space_for(count);
    arenas.address = ::mmap(nullptr, arenas.size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (arenas.address == MAP_FAILED) {
      throw failure(at_address_space_limit(std::system_category().message(errno), limit,
                                           address_space_for(count) >> 20));
    }
  }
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
      // While the threads started hold their room.
      std::string cause = refusal_cause(error, address_space_for(count) >> 20);
      end_all();
      throw failure(cause);
    }
    threads.push_back(thread);
  }
  end_all();
}

// The id of the thread an entry of /proc/self/task stands for.
pid_t task_id(const std::filesystem::directory_entry& task) {
  return static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
}

// The process's threads running now: their names (as the system shortens
// them) by id. Empty when they cannot be listed.
std::map<pid_t, std::string> threads_now() {
  std::map<pid_t, std::string> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) threads.emplace(task_id(task), std::move(name));
  }
  return threads;
}

// One step of gRPC's start, and the threads gRPC creates in it. gRPC creates
// a thread on the thread that asks for it, so a thread it has created is
// listed at once, before it has run; and gRPC reports no start that fails.
// So a step is judged by the threads that are listed after it and were not
// before, named kStartingName (not yet run) or by gRPC as it names the
// threads this step creates; never by the time they take to run. Threads the
// program starts meanwhile bear other names.
class Step {
 public:
  // `what`: the threads this step creates, as an error names them; `names`:
  // their names once they run; `expected`: how many it creates.
  Step(std::string what, std::initializer_list<std::string_view> names, std::size_t expected)
      : what_(std::move(what)), names_(names), expected_(expected), before_(threads_now()) {}

  // The threads listed now that were not before, and bear kStartingName or
  // one of `names`.
  std::size_t created() const {
    std::size_t count = 0;
    for (const auto& [id, name] : threads_now()) {
      if (before_.contains(id)) continue;
      if (name == kStartingName || std::find(names_.begin(), names_.end(), name) != names_.end()) ++count;
    }
    return count;
  }

  // Empty when the step created its threads, or the process's threads cannot
  // be listed; otherwise what it failed to start.
  std::string shortfall() const {
    if (before_.empty()) return {};
    std::size_t count = created();
    if (count >= expected_) return {};
    return what_ + " started " + std::to_string(count) + " of its " + std::to_string(expected_) + " threads";
  }

 private:
  std::string what_;
  std::vector<std::string_view> names_;
  std::size_t expected_;
  std::map<pid_t, std::string> before_;
};

// Bears kStartingName on the calling thread for its life, then its own
// name again.
class StartingName {
 public:
  StartingName() {
    if (::pthread_getname_np(::pthread_self(), name_.data(), name_.size()) != 0) name_[0] = '\0';
    ::pthread_setname_np(::pthread_self(), kStartingName);
  }
  ~StartingName() { ::pthread_setname_np(::pthread_self(), name_.data()); }
  StartingName(const StartingName&) = delete;
  StartingName& operator=(const StartingName&) = delete;

 private:
  std::array<char, 16> name_{};
};

// A closure of gRPC's core: its first four fields, and room for the fields a
// build of gRPC with debugging on adds after them.
struct Closure {
  void* next = nullptr;                        // the executor's queue link
  void (*run)(void*, absl::Status) = nullptr;  // called with `argument` and the error
  void* argument = nullptr;
  std::uintptr_t error = 0;  // none
  std::array<std::byte, 96> debugging{};
};
static_assert(sizeof(Closure) >= 128);

// Has gRPC's executor `type` create all the threads it may ever run (`count`,
// two per configured CPU) now, and keep them: an executor creates a thread,
// on the thread that hands it a long job, when that job finds a long job
// queued on each of its threads, so `count` long jobs that each wait until
// the last has been handed over make it create one for each job after the
// first (its first thread gRPC made when initialised). A thread it would add
// later, when a limit may have taken the room, and that did not start would
// lose the closures handed to it; this way it never adds one again. Nothing
// here waits for the jobs to run: a job that runs once the last was handed
// over returns at once, and one that never runs (on a thread that did not
// start) is left, as that thread is.
void grow_executor(grpc_core::ExecutorType type, std::size_t count) {
  struct Handed {
    std::mutex mutex;
    std::condition_variable changed;
    bool all = false;
  };
  auto handed = std::make_shared<Handed>();
  struct Job {
    Closure closure;
    std::shared_ptr<Handed> handed;
  };
  auto wait_for_all = [](void* argument, absl::Status) {
    std::unique_ptr<Job> job(static_cast<Job*>(argument));
    Handed& handed = *job->handed;
    std::unique_lock hold(handed.mutex);
    handed.changed.wait(hold, [&] { return handed.all; });
  };
  for (std::size_t i = 0; i < count; ++i) {
    auto* job = new Job{};
    job->handed = handed;
    job->closure.run = wait_for_all;
    job->closure.argument = job;
    grpc_core::Executor::Run(reinterpret_cast<grpc_closure*>(&job->closure), absl::OkStatus(), type,
                             grpc_core::ExecutorJobType::LONG);
  }
  {
    std::lock_guard hold(handed->mutex);
    handed->all = true;
  }
  handed->changed.notify_all();
}

std::mutex g_starting;
std::atomic<bool> g_started{false};
// Set once gRPC is initialised; never destroyed.
std::shared_ptr<EventEngine>* g_engine = nullptr;  // guarded by g_starting
// Set when gRPC was initialised but did not create all its threads: gRPC
// cannot create them again, so every later start_grpc() throws it at once.
std::string* g_broken = nullptr;  // guarded by g_starting

// Initialises gRPC and makes its default event engine, then grows its
// executors, each step judged by the threads it created. The first step that
// fell short, or empty when none did.
std::string start_grpc_threads() {
  StartingName starting;
  const bool native = native_resolver();
  Step init("its executors and timer", {"default-executo", "resolver-execut", "grpc_global_tim"}, 3);
  grpc_init();
  if (auto shortfall = init.shortfall(); !shortfall.empty()) return shortfall;
  Step engine("its event engine", {"event_engine", "timer_manager"}, pool_threads() + 1);
  g_engine = new std::shared_ptr<EventEngine>(grpc_event_engine::experimental::GetDefaultEventEngine());
  if (auto shortfall = engine.shortfall(); !shortfall.empty()) return shortfall;
  Step grown("its default executor", {"default-executo"}, executor_threads() - 1);
  grow_executor(grpc_core::ExecutorType::DEFAULT, executor_threads());
  if (auto shortfall = grown.shortfall(); !shortfall.empty()) return shortfall;
  if (!native) return {};
  Step resolver("its resolver executor", {"resolver-execut"}, executor_threads() - 1);
  grow_executor(grpc_core::ExecutorType::RESOLVER, executor_threads());
  return resolver.shortfall();
}

}  // namespace

void start_grpc() {
  if (g_started.load(std::memory_order_acquire)) return;
  std::lock_guard hold(g_starting);
  if (g_started.load(std::memory_order_relaxed)) return;
  if (g_broken != nullptr) throw runtime::ThreadStartFailure(*g_broken);
  // No thread of the module's starts from the check to gRPC's last start.
  std::unique_lock gate(base::thread_starts_gate());
  check_threads_can_start(grpc_thread_count());
  if (std::string shortfall = start_grpc_threads(); !shortfall.empty()) {
    // A start refused in the moment between the check and gRPC's own starts
    // leaves gRPC without that thread for good. The cause is the one a
    // start meets now.
    std::string cause = "unknown";
    pthread_t probe;
    if (int error = ::pthread_create(
            &probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
        error != 0) {
      cause = refusal_cause(error);
    } else {
      ::pthread_join(probe, nullptr);
      cause = "refused for a moment";
    }
    g_broken = new std::string("vorn_sdk could not start gRPC's threads: " + shortfall + " (" + cause +
                               "), and gRPC cannot start them again: the process must restart");
    throw runtime::ThreadStartFailure(*g_broken);
  }
  g_started.store(true, std::memory_order_release);
}

}  // namespace vorn::net
