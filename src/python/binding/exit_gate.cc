#include "python/binding/exit_gate.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "python/binding/gil.h"
#include "python/binding/py_ref.h"
#include "runtime/runtime.h"

namespace vorn::python {
namespace {

// Sequentially consistent on both sides: either an entering completion sees
// the gate closed, or the closing hook sees it inside and waits for it.
std::atomic<bool> g_closed{false};
std::atomic<int> g_inside{0};
std::atomic<bool> g_hook_registered{false};

PyObject* close_gate(PyObject*, PyObject*) {
  g_closed.store(true);
  // A forked child has none of the completion threads counted inside (one
  // may have been waiting for the interpreter lock at the fork): none will leave.
  if (runtime::inherited_through_fork()) Py_RETURN_NONE;
  // The completions inside need the interpreter lock to leave.
  without_gil([] {
    while (g_inside.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  Py_RETURN_NONE;
}

PyMethodDef close_gate_def = {"_close_exit_gate", close_gate, METH_NOARGS,
                              "Stops vorn_sdk's completions from using the exiting interpreter."};

}  // namespace

ExitGateEntry::ExitGateEntry() {
  g_inside.fetch_add(1);
  admitted_ = !g_closed.load();
  if (!admitted_) g_inside.fetch_sub(1);
}

ExitGateEntry::~ExitGateEntry() {
  if (admitted_) g_inside.fetch_sub(1);
}

bool exit_gate_closed() { return g_closed.load(); }

PyResult<base::Unit> register_exit_hook() {
  if (g_hook_registered.load(std::memory_order_acquire)) return base::ok_unit;
  bool expected = false;
  if (!g_hook_registered.compare_exchange_strong(expected, true)) return base::ok_unit;
  PyRef atexit = PyRef::steal(PyImport_ImportModule("atexit"));
  PyRef hook = PyRef::steal(PyCFunction_New(&close_gate_def, nullptr));
  PyRef done = atexit && hook ? PyRef::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get())) : PyRef();
  if (!done) {
    g_hook_registered.store(false);  // tried again by the next call
    return base::fail(PyError::fetch());
  }
  return base::ok_unit;
}

}  // namespace vorn::python
