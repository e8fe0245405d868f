// The module's thread starts and gRPC's one start of its own threads
// exclude each other. Before gRPC is initialised, the room for the threads
// it starts is checked (net/grpc_threads.cc); a thread the module started
// between that check and gRPC's last start would take room the check found
// free, and gRPC, which reports no start that fails, would lose the thread
// for good. So every start of a thread of the module's holds the gate
// shared while it starts, and gRPC's start holds it alone from the check to
// its last thread.
#pragma once

#include <shared_mutex>

namespace vorn::base {

// The gate; never destroyed (threads may start while the process exits).
inline std::shared_mutex& thread_starts_gate() {
  static auto* const gate = new std::shared_mutex();
  return *gate;
}

}  // namespace vorn::base
