// The gate between the runtime's completions and an exiting interpreter. A
// thread that is not the interpreter's own must not take the interpreter lock
// once finalisation has begun (CPython ends or blocks such a thread), so an
// `atexit` hook closes the gate and waits, with the interpreter lock released,
// until the completions already inside have left. After that no completion
// touches the interpreter: the references it holds are leaked on purpose.
#pragma once

#include "python/binding/py_error.h"

namespace vorn::python {

// Held by a completion while it uses the interpreter.
class ExitGateEntry {
 public:
  ExitGateEntry();
  ~ExitGateEntry();
  ExitGateEntry(const ExitGateEntry&) = delete;
  ExitGateEntry& operator=(const ExitGateEntry&) = delete;

  // False when the gate was already closed: the holder must not touch Python.
  bool admitted() const { return admitted_; }

 private:
  bool admitted_;
};

// True once the interpreter has begun to exit; new calls then fail at once.
bool exit_gate_closed();

// Registers the hook with `atexit` on the first call (with the interpreter
// attached); later calls do nothing.
PyResult<base::Unit> register_exit_hook();

}  // namespace vorn::python
