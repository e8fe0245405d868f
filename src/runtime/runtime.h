// The process-wide asynchronous runtime: one I/O context run by a few worker
// threads, and a thread for completions that may block (side_threads.h has
// the threads for long CPU work). Each is made on first use and lives until
// the process ends (never destroyed, never joined). A function below that
// says it "starts the runtime" starts the threads still missing (all of them
// at first use) and throws ThreadStartFailure (thread_group.h) when one
// cannot be started; the others start nothing.
#pragma once

#include <cstddef>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "runtime/inline_start.h"

namespace vorn::runtime {

using Strand = asio::strand<InlineCapableExecutor<asio::io_context::executor_type>>;

// Starts the runtime: its threads still missing (once all run, one check).
void start();

// The I/O context every operation and network completion runs on. Starts the
// runtime.
asio::io_context& io_context();

// A new strand of the I/O context: the executor of one operation. Starts the
// runtime.
Strand make_strand();

// The context of the one thread that runs completions which may block (for
// instance on a lock of the embedding interpreter); the I/O workers never
// block. Starts the runtime.
asio::io_context& completion_thread();

// How many threads run the I/O context. Starts the runtime.
std::size_t worker_count();

// True on a thread that runs the I/O context.
bool on_worker_thread();

// True in a process forked from the one that started the runtime. The child
// has the runtime's memory but none of its threads (nor those of the network
// libraries, whose locks may have been held at the fork): nothing may run on
// it, and what it made must never be torn down there.
bool inherited_through_fork();

}  // namespace vorn::runtime
