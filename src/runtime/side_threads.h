// Threads of the runtime's own for long CPU work that is not an operation's
// network work: setting up connections whose trust roots are parsed again
// for each channel, and hashing large content. The I/O workers are shared by
// every client of the process; work that holds one for tens or hundreds of
// milliseconds would make every other client's start, constructor and first
// call wait for it. On threads of their own such work holds back only work
// of its kind, while the I/O workers (and the system's scheduler, between
// threads) keep serving everything else.
//
// Work handed over runs in steps. An operation cancelled while its work
// waits for its next step stops waiting at once, and the step is skipped
// when the work's turn comes (nobody waits for it any more); a step already
// running runs to its end, and the operation waits for that (the step may
// read the operation's inputs), then ends without the steps after it.
//
// The threads are started on first use; the threads a start could not make
// are started by the next use. While some threads of a kind run, the work
// is queued for them; a start that fails while none runs ends the operation
// with ThreadStartFailure (thread_group.h), and nothing is queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <asio/awaitable.hpp>

namespace vorn::runtime {

// Runs `work` on the runtime's set-up thread (one thread, started on first
// use), as one step, then resumes the awaiting operation on its own executor;
// an exception `work` throws is rethrown there. Set-ups run one at a time,
// first come, first served: each parses its roots for 20 to 35 ms of CPU, and
// failing clients would otherwise crowd the machine's cores with them.
asio::awaitable<void> run_on_set_up_thread(std::function<void()> work);

// The hashing threads' clock: the units of work (bytes, for a hash) their
// steps have done, all hashing threads together, since the process started.
// It runs at the rate the threads actually hash: a slow or crowded machine
// slows it too.
using HashingProgress = std::uint64_t;

// The hashing threads' clock as a call is made, for run_on_hashing_threads:
// later than any mark given before, by a unit at least, so that calls made
// while the clock stands still rank in the order made. An atomic load and a
// compare-and-swap: cheap enough for the calling thread.
HashingProgress hashing_progress_mark();

// Runs `step` on the runtime's hashing threads (hashing_thread_count of them)
// until it returns 0, then resumes the awaiting operation on its own
// executor; an exception `step` throws ends the work and is rethrown there.
// The work has `size` units; each call of `step` does a bounded piece of it
// (a few milliseconds of CPU) and returns the units left. The units a step
// does (what was left before it less what it returns) advance the clock.
//
// A work made at `made` (hashing_progress_mark) is due at `made` plus its size
// times the number of hashing threads running as it is handed over: where the
// clock would stand at its end had it hashed from its call on, on a thread of
// its own, every running thread busy at one rate. That number is
// hashing_thread_count, unless a start failed at a thread limit and the missing
// threads have not started since; counted by the threads configured, dues would
// then be spread wider than the clock moves, and later works would pass a work
// for that many times longer. The works are served earliest due first: a free
// hashing thread takes the queued work due first (on a tie, the one handed over
// first), and after each step a work goes on unless a queued work is due before
// it, which then takes the thread. A work's due never changes. So a work waits
// only for the works due before it, and for one step of each work running when
// it is handed over. As the clock counts work done, not time, this holds
// however slowly the threads hash: a work made while a larger one runs, and
// smaller than what that one has left, goes before it at the next step; and
// works made after a work are due after it once the threads together have done
// about its size per thread since its call, so a stream of them passes it for
// about its own time alone at most.
asio::awaitable<void> run_on_hashing_threads(HashingProgress made, std::size_t size, std::function<std::size_t()> step);

// Half the CPUs this process may run on, 1 to 4.
std::size_t hashing_thread_count();

}  // namespace vorn::runtime
