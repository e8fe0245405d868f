// Where asynchronous methods meet the runtime. An asynchronous method's
// wrapper matches and converts its arguments on the calling thread, builds an
// Operation (the task state: copies of its inputs and clones of the shared
// client handles, never a Python object of the call) and hands it to
// spawn_operation, which returns the awaitable. The runtime that runs
// operations and completes their futures on the caller's event loop supplies
// both; until it exists no asynchronous method is registered.
#pragma once

#include "python/py_error.h"
#include "python/py_ref.h"

namespace vorn::python {

class Operation;

// Takes the running event loop and a copy of the current context, creates a
// future on that loop, spawns `operation` on the runtime and returns the
// future. Without a running loop: asyncio's RuntimeError, and nothing starts.
PyResult<PyRef> spawn_operation(Operation operation);

}  // namespace vorn::python
