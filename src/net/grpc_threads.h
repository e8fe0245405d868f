// gRPC's own threads. gRPC starts threads of its own when it is initialised,
// when its default event engine is made, and later as its load grows, and
// reports no start that fails: a pool, executor or timer whose thread did not
// start counts it all the same, and the work queued for it may wait for ever.
// These threads are therefore started here, once per process, where a start
// that would fail is seen before gRPC is touched, and gRPC's default executor,
// whose later starts lose the closures handed to a thread that did not start,
// is kept from starting any.
#pragma once

namespace vorn::net {

// Initialises gRPC for the process's life, with its own threads, has its
// default executor run its closures inline on the threads that call gRPC
// rather than on threads it would add as its queues grow, and holds its
// default event engine for the process's life (gRPC would otherwise destroy
// it with the last channel, on the thread that let that channel go, and make
// a new one, with new threads, for the next channel). Nothing once this has
// succeeded (one atomic load).
//
// Throws runtime::ThreadStartFailure ("vorn_sdk could not start gRPC's
// threads: CAUSE") when as many threads as gRPC runs by the end of the first
// call cannot run at once: gRPC is then left untouched, and the next call
// tries again. Also throws when gRPC was initialised but its event engine
// runs no task within 5 s (a start failed in the moment between the check
// and gRPC's own starts): gRPC cannot start that thread again, so this and
// every later call fail at once with the same error, which says the process
// must restart.
void start_grpc();

}  // namespace vorn::net
