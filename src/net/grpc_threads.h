// gRPC's own threads. gRPC starts threads of its own when it is initialised,
// when its default event engine is made, and later as its load grows, and
// reports no start that fails: a pool, executor or timer whose thread did not
// start counts it all the same, and the work queued for it may wait for ever.
// So before gRPC is touched, the room for all the threads gRPC runs at its
// largest is checked here, once per process, where a start that would fail
// is seen and reported, and gRPC's executors, which lose the closures they
// hand a thread that did not start, start all their threads at once, so
// that they never start one later. gRPC's work runs on gRPC's threads, as
// gRPC is designed: long transport work (a connection's backup poller,
// blocking name lookups) never sits on a thread of the module's.
#pragma once

namespace vorn::net {

// Initialises gRPC for the process's life, with its own threads (all its
// default executor's, and with the native resolver all its resolver
// executor's, created at once), and holds its default event engine for the
// process's life (gRPC would otherwise destroy it with the last channel, on
// the thread that let that channel go, and make a new one, with new threads,
// for the next channel). Nothing once this has succeeded (one atomic load).
// No thread of the module's starts meanwhile (base/thread_starts.h).
//
// Throws runtime::ThreadStartFailure ("vorn_sdk could not start gRPC's
// threads: CAUSE (gRPC needs room for N threads)") when as many threads as
// gRPC runs at its largest, with what each takes of the address space,
// cannot run at once: gRPC is then left untouched, and the next call tries
// again. Each of gRPC's starts is judged by the threads it created, never by
// how soon they run: when one was refused (the room taken in the moment
// between the check and gRPC's own starts), gRPC cannot start it again, so
// this call and every later one fail with an error that names the start and
// the cause and says the process must restart.
void start_grpc();

}  // namespace vorn::net
