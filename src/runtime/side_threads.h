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

#include <chrono>
#include <cstddef>
#include <functional>

#include <asio/awaitable.hpp>

namespace vorn::runtime {

// Runs `work` on the runtime's set-up thread (one thread, started on first
// use), as one step, then resumes the awaiting operation on its own executor;
// an exception `work` throws is rethrown there. Set-ups run one at a time,
// first come, first served: each parses its roots for 20 to 35 ms of CPU, and
// failing clients would otherwise crowd the machine's cores with them.
asio::awaitable<void> run_on_set_up_thread(std::function<void()> work);

// The rank of a work on the hashing threads: the earlier, the sooner served.
using Due = std::chrono::steady_clock::time_point;

// Runs `step` on the runtime's hashing threads (hashing_thread_count of them)
// until it returns 0, then resumes the awaiting operation on its own
// executor; an exception `step` throws ends the work and is rethrown there.
// Each call of `step` does a bounded piece of the work (a few milliseconds of
// CPU) and returns what is left.
//
// The works are served earliest `due` first: a free hashing thread takes the
// queued work due first (on a tie, the one handed over first), and after each
// step a work goes on unless a queued work is due before it, which then takes
// the thread. A work's due never changes. So a work waits only for the works
// due before it, and for one step of each work running when it is handed
// over: however many works come after, it runs once those due before it have
// ended. The caller sets what a due means (for a hash, content_hashing.h:
// when its call was made plus its size at a nominal rate).
asio::awaitable<void> run_on_hashing_threads(Due due, std::function<std::size_t()> step);

// Half the CPUs this process may run on, 1 to 4.
std::size_t hashing_thread_count();

}  // namespace vorn::runtime
