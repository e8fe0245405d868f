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
// are started by the next use. A start that fails ends the operation with
// ThreadStartFailure (thread_group.h), and nothing is queued.
#pragma once

#include <cstddef>
#include <functional>

#include <asio/awaitable.hpp>

namespace vorn::runtime {

// Runs `work` on the runtime's set-up thread (one thread, started on first
// use), as one step, then resumes the awaiting operation on its own executor;
// an exception `work` throws is rethrown there. Set-ups run one at a time, in
// turn: each parses its roots for 20 to 35 ms of CPU, and failing clients
// would otherwise crowd the machine's cores with them.
asio::awaitable<void> run_on_set_up_thread(std::function<void()> work);

// Runs `step` on the runtime's hashing threads (hashing_thread_count of them)
// until it returns 0, then resumes the awaiting operation on its own
// executor; an exception `step` throws ends the work and is rethrown there.
// `size` is what the work has to do at first (bytes to hash), and each call
// of `step` does a bounded piece of it (a few milliseconds of CPU) and
// returns what is left. A free hashing thread takes the work with the least
// left (on a tie, the one queued first); after each step, a work goes on
// unless a queued work has less left, which then goes first. So a small work
// ends in about its own time beside large ones, while large works end one
// after another, as many at a time as there are hashing threads: a large
// work waits as long as smaller ones keep every hashing thread busy. A
// cancelled operation's work stops before its next step.
asio::awaitable<void> run_in_turns_on_hashing_threads(std::size_t size, std::function<std::size_t()> step);

// Half the CPUs this process may run on, 1 to 4.
std::size_t hashing_thread_count();

}  // namespace vorn::runtime
