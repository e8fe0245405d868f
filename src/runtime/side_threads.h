// Threads of the runtime's own for long CPU work that is not an operation's
// network work: setting up connections whose trust roots are parsed again
// for each channel, and hashing large content. The I/O workers are shared by
// every client of the process; work that holds one for tens or hundreds of
// milliseconds would make every other client's start, constructor and first
// call wait for it. On threads of their own such work holds back only work
// of its kind, while the I/O workers (and the system's scheduler, between
// threads) keep serving everything else.
//
// Work handed over is queued. An operation cancelled while its work is still
// queued stops waiting at once, and the work is skipped when its turn comes
// (nobody waits for it any more); work already running runs to its end, and
// the operation waits for that (the work may read the operation's inputs).
#pragma once

#include <cstddef>
#include <functional>

#include <asio/awaitable.hpp>

namespace vorn::runtime {

// Runs `work` on the runtime's set-up thread (one thread, started on first
// use), then resumes the awaiting operation on its own executor; an exception
// `work` throws is rethrown there. Set-ups run one at a time, in turn: each
// parses its roots for 20 to 35 ms of CPU, and failing clients would
// otherwise crowd the machine's cores with them.
asio::awaitable<void> run_on_set_up_thread(std::function<void()> work);

// Runs `work` on one of the runtime's hashing threads (hashing_thread_count
// of them, started together on first use), as run_on_set_up_thread does.
// For hashing that grows with its input (256 MiB of content is some 300 ms
// of CPU): such works run side by side, up to the number of threads, then in
// turn.
asio::awaitable<void> run_on_hashing_threads(std::function<void()> work);

// Half the machine's cores, 1 to 4.
std::size_t hashing_thread_count();

}  // namespace vorn::runtime
