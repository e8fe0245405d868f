// With fewer hashing threads running than configured, as when starts fail at
// a thread limit, dues are spaced by the threads that run: the order in which
// works begin follows from the running count alone. The starts fail through
// tests/cpp/preload/thread_faults.c, linked into this executable of its own:
// the hashing threads start once per process, and here one at a time.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handed_over.h"
#include "runtime/side_threads.h"
#include "wait.h"

extern "C" void vorn_fail_thread_starts(const char* prefix, int skip, int count);

namespace vorn::runtime {
namespace {

using testing::Blocker;
using testing::counted_hand_over;
using testing::HandedOver;
using testing::kPatience;
using testing::run_once_on_hashing_threads;

// How many threads of this process are named `name`.
std::size_t threads_named(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// For each count of hashing threads running, from one to all: with every
// running thread held, three works are queued, last due first. One of kSize
// units made at kMade is due at kMade + kSize x running; one of a unit made
// so as to be due a unit before it, and one due a unit after it. A single
// thread, then let go, begins them one after another in the order of their
// dues. Spaced by the threads configured instead, with fewer running, the
// work of kSize units would be due after both: its due would move by
// kSize x (configured - running) units, theirs by configured - running.
TEST(HashingThreadsRunning, SpaceTheDuesOfTheWorksHandedOver) {
  const std::size_t configured = hashing_thread_count();
  if (configured < 2) GTEST_SKIP() << "one hashing thread configured: it is the one running";
  constexpr HashingProgress kMade = 1'000'000;
  constexpr std::size_t kSize = 10;
  // The runtime started first: from here on the only threads started are
  // the hashing threads.
  HandedOver warm_up([]() -> asio::awaitable<void> { co_return; });
  ASSERT_TRUE(warm_up.ended_within(kPatience));

  for (std::size_t running = 1; running <= configured; ++running) {
    SCOPED_TRACE(std::to_string(running) + " of " + std::to_string(configured) + " hashing threads running");
    // The next start goes through; the ones after it fail, as at a limit.
    vorn_fail_thread_starts("", 1, 1000);
    std::vector<Blocker> holders(running);
    std::vector<std::unique_ptr<HandedOver>> held;
    auto holding = std::make_shared<std::atomic<std::size_t>>(0);
    for (const Blocker& holder : holders) {
      held.push_back(std::make_unique<HandedOver>(&run_once_on_hashing_threads, [holding, hold = holder.work()] {
        holding->fetch_add(1);
        hold();
      }));
    }
    ASSERT_TRUE(testing::eventually([&] { return holding->load() == running; }));
    ASSERT_EQ(threads_named("vorn-hash"), running);

    const HashingProgress sized_due = kMade + kSize * running;
    struct Probe {
      const char* name;
      HashingProgress made;
      std::size_t size;
    };
    const Probe kProbes[] = {
        {"due a unit after", sized_due + 1 - running, 1},
        {"sized", kMade, kSize},
        {"due a unit before", sized_due - 1 - running, 1},
    };
    auto began = std::make_shared<testing::Journal>();
    auto handed = std::make_shared<std::atomic<std::size_t>>(0);
    std::vector<std::unique_ptr<HandedOver>> probes;
    for (const Probe& probe : kProbes) {
      probes.push_back(counted_hand_over(handed, probe.made, probe.size, [began, name = probe.name] {
        began->add(name);
        return std::size_t{0};
      }));
    }
    ASSERT_TRUE(testing::eventually([&] { return handed->load() == probes.size(); }));
    holders.front().release->set_value();
    for (auto& probe : probes) ASSERT_TRUE(probe->ended_within(kPatience));
    EXPECT_EQ(began->names(), (std::vector<std::string>{"due a unit before", "sized", "due a unit after"}));

    for (std::size_t i = 1; i < holders.size(); ++i) holders[i].release->set_value();
    for (auto& holder : held) ASSERT_TRUE(holder->ended_within(kPatience));
  }
  vorn_fail_thread_starts("", 0, 0);
}

}  // namespace
}  // namespace vorn::runtime
