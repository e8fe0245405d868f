// The process-wide asynchronous runtime: one I/O context run by a few worker
// threads, a thread for completions that may block, and a thread for
// connection set-ups that parse trust roots. Each is made on first use and
// lives until the process ends (never destroyed, never joined).
#pragma once

#include <cstddef>
#include <functional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "runtime/inline_start.h"

namespace vorn::runtime {

using Strand = asio::strand<InlineCapableExecutor<asio::io_context::executor_type>>;

// The I/O context every operation and network completion runs on.
asio::io_context& io_context();

// A new strand of the I/O context: the executor of one operation.
Strand make_strand();

// The context of the one thread that runs completions which may block (for
// instance on a lock of the embedding interpreter); the I/O workers never block.
asio::io_context& completion_thread();

// Runs `work` on the runtime's set-up thread (started on first use), then
// resumes the awaiting operation on its own executor; an exception `work`
// throws is rethrown there. For work that is long, bounded, and not an
// operation's own: setting up a connection whose trust roots are parsed
// again for each channel (20 to 35 ms of CPU for the whole web-PKI bundle).
// On the I/O workers, clients failing against a down node would keep them
// busy and hold back every other client's work; on the set-up thread they
// hold back only one another's set-ups. The wait is not cancellable: `work`
// runs once started.
asio::awaitable<void> run_on_set_up_thread(std::function<void()> work);

// How many threads run the I/O context.
std::size_t worker_count();

// True on a thread that runs the I/O context.
bool on_worker_thread();

// True in a process forked from the one that started the runtime. The child
// has the runtime's memory but none of its threads (nor those of the network
// libraries, whose locks may have been held at the fork): nothing may run on
// it, and what it made must never be torn down there.
bool inherited_through_fork();

}  // namespace vorn::runtime
