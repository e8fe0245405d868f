// gRPC's own threads. gRPC starts threads of its own when it is initialised
// and when its default event engine is made, and reports no start that fails:
// a pool or timer whose thread did not start counts it all the same, the work
// queued for it waits for ever, and destroying the engine waits for ever for
// that thread to end. These threads are therefore started here, once per
// process, where a start that would fail is seen before gRPC is touched.
#pragma once

namespace vorn::net {

// Initialises gRPC for the process's life, with its own threads, and holds
// its default event engine for the process's life (gRPC would otherwise
// destroy it with the last channel, on the thread that let that channel go,
// and make a new one, with new threads, for the next channel). Nothing once
// this has succeeded (one atomic load).
//
// Throws runtime::ThreadStartFailure ("vorn_sdk could not start gRPC's
// threads: CAUSE") when as many threads as gRPC starts cannot run at once:
// gRPC is then left untouched, and the next call tries again. Also throws
// when gRPC was initialised but its event engine runs no task within 5 s (a
// start failed in the moment between the check and gRPC's own starts): gRPC
// cannot start that thread again, so every later call fails the same way.
void start_grpc();

}  // namespace vorn::net
