#include "python/binding/bridge.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/post.hpp>

#include "python/binding/created_once.h"
#include "python/binding/exit_gate.h"
#include "python/binding/py_compat.h"
#include "python/binding/to_python.h"
#include "runtime/operation.h"
#include "runtime/runtime.h"

namespace vorn::python {

PyResult<PyRef> OperationResult::to_python() const {
  if (const auto* value = std::get_if<types::Value>(&result_)) return result_to_python(*value);
  return std::get<std::function<PyResult<PyRef>()>>(result_)();
}

namespace {

// The Python side of one call: the loop, the future and the copied context.
// Its references are dropped with the interpreter attached, exactly once, by
// the completion; when the interpreter exits first they are leaked on purpose.
struct PendingCall {
  PyObject* loop = nullptr;
  PyObject* future = nullptr;
  PyObject* context = nullptr;

  void release_references() {
    Py_CLEAR(loop);
    Py_CLEAR(future);
    Py_CLEAR(context);
  }
};

// A Python object made at its first use and kept for the life of the process.
template <class Create>
PyResult<PyObject*> made_once(CreatedOnce<PyObject>& slot, Create create) {
  if (!slot.make(create)) return base::fail(PyError::fetch());
  return slot.get();
}

// asyncio.get_running_loop, imported at the first asynchronous call, never at
// import of the module.
PyResult<PyObject*> running_loop_function() {
  static CreatedOnce<PyObject> function;
  return made_once(function, []() -> PyObject* {
    PyRef asyncio = PyRef::steal(PyImport_ImportModule("asyncio"));
    return asyncio ? PyObject_GetAttrString(asyncio.get(), "get_running_loop") : nullptr;
  });
}

// completor(future, setter, value): sets the future through `setter`
// (its set_result or set_exception) unless it is already done (cancelled
// meanwhile). Runs on the loop's thread.
PyObject* complete_future(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "_complete_future takes exactly 3 arguments");
    return nullptr;
  }
  PyRef done = PyRef::steal(PyObject_CallMethod(args[0], "done", nullptr));
  if (!done) return nullptr;
  int is_done = PyObject_IsTrue(done.get());
  if (is_done < 0) return nullptr;
  if (is_done == 0) {
    PyRef set = PyRef::steal(PyObject_CallOneArg(args[1], args[2]));
    if (!set) return nullptr;
  }
  Py_RETURN_NONE;
}

PyMethodDef complete_future_def = {"_complete_future", reinterpret_cast<PyCFunction>(
                                                           reinterpret_cast<void (*)()>(&complete_future)),
                                   METH_FASTCALL, nullptr};

PyResult<PyObject*> completor() {
  static CreatedOnce<PyObject> function;
  return made_once(function, [] { return PyCFunction_New(&complete_future_def, nullptr); });
}

// The future's done-callback holds the operation's handle in a capsule and
// cancels the operation when the future was cancelled.
constexpr const char* kHandleCapsule = "vorn_sdk.operation";

using OperationHandle = std::shared_ptr<runtime::Operation>;

void drop_handle(PyObject* capsule) {
  delete static_cast<OperationHandle*>(PyCapsule_GetPointer(capsule, kHandleCapsule));
}

PyObject* on_future_done(PyObject* capsule, PyObject* future) {
  auto* handle = static_cast<OperationHandle*>(PyCapsule_GetPointer(capsule, kHandleCapsule));
  if (handle == nullptr) return nullptr;
  PyRef cancelled = PyRef::steal(PyObject_CallMethod(future, "cancelled", nullptr));
  if (!cancelled) return nullptr;
  int is_cancelled = PyObject_IsTrue(cancelled.get());
  if (is_cancelled < 0) return nullptr;
  if (is_cancelled == 1) (*handle)->cancel();
  Py_RETURN_NONE;
}

PyMethodDef on_future_done_def = {"_cancel_operation", on_future_done, METH_O, nullptr};

// The exception object of an error, for set_exception. Should the class of
// the error be missing (a panic class that could not be made), the text still
// arrives, as RuntimeError.
PyRef exception_object(PyError error) {
  std::string text = error.message();
  std::move(error).restore();
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return PyRef::steal(compat::take_raised_exception());
}

// With the interpreter attached: unless the future was cancelled, builds the
// Python result and schedules the completor on the loop's thread with the
// copied context. A failure to schedule (a closed loop) is reported as
// unraisable; the future then stays pending.
void deliver(PendingCall& call, runtime::Outcome<OperationOutcome>& outcome) {
  PyRef cancelled = PyRef::steal(PyObject_CallMethod(call.future, "cancelled", nullptr));
  if (!cancelled) return PyErr_WriteUnraisable(call.future);
  int is_cancelled = PyObject_IsTrue(cancelled.get());
  if (is_cancelled != 0) {
    if (is_cancelled < 0) PyErr_WriteUnraisable(call.future);
    return;
  }
  // An operation cancelled while its future is not: the future was dropped
  // after a failed call, nobody waits for it.
  if (outcome.cancelled) return;

  PyRef value;
  bool failed = true;
  if (outcome.failure) {
    value = exception_object(PyError::task_panic(*outcome.failure));
  } else if (!outcome.value) {
    value = exception_object(PyError::task_panic("the operation ended without a result"));
  } else if (!outcome.value->ok()) {
    value = exception_object(std::move(*outcome.value).error());
  } else {
    PyResult<PyRef> result = outcome.value->value().to_python();
    if (result.ok()) {
      value = std::move(result).value();
      failed = false;
    } else {
      value = exception_object(std::move(result).error());
    }
  }
  if (!value) return PyErr_WriteUnraisable(call.future);

  PyResult<PyObject*> complete = completor();
  if (!complete.ok()) {
    std::move(complete).error().restore();
    return PyErr_WriteUnraisable(call.future);
  }
  PyRef setter = PyRef::steal(PyObject_GetAttrString(call.future, failed ? "set_exception" : "set_result"));
  PyRef schedule = PyRef::steal(PyObject_GetAttrString(call.loop, "call_soon_threadsafe"));
  PyRef keywords = PyRef::steal(Py_BuildValue("(s)", "context"));
  if (!setter || !schedule || !keywords) return PyErr_WriteUnraisable(call.loop);
  PyObject* args[] = {*complete, call.future, setter.get(), value.get(), call.context};
  PyRef handle = PyRef::steal(PyObject_Vectorcall(schedule.get(), args, 4, keywords.get()));
  if (!handle) PyErr_WriteUnraisable(call.loop);
}

// Attaches the calling completion thread to the interpreter. The thread's
// first completion makes its thread state and keeps it (one Ensure is never
// released): making and deleting one per completion costs allocations and a
// 16 KiB map and unmap each time. Finalisation deletes the kept states; by
// then the exit gate keeps every completion away from the interpreter.
PyGILState_STATE attach_completion_thread() {
  thread_local bool state_kept = false;
  PyGILState_STATE state = PyGILState_Ensure();
  if (!state_kept) {
    PyGILState_Ensure();
    state_kept = true;
  }
  return state;
}

// On the completion pool.
void complete(const std::shared_ptr<PendingCall>& call, runtime::Outcome<OperationOutcome> outcome) {
  ExitGateEntry gate;
  if (!gate.admitted()) return;
  PyGILState_STATE state = attach_completion_thread();
  deliver(*call, outcome);
  outcome = {};  // drops what the result held while the interpreter is attached
  call->release_references();
  PyGILState_Release(state);
}

}  // namespace

PyResult<PyRef> spawn_operation(Operation operation) {
  if (exit_gate_closed()) return base::fail(PyError::runtime("the interpreter is shutting down"));
  if (runtime::inherited_through_fork()) return base::fail(PyError::runtime(std::string(kForkedProcessText)));
  VORN_TRY(PyObject* get_running_loop, running_loop_function());
  PyRef loop = PyRef::steal(PyObject_CallNoArgs(get_running_loop));
  if (!loop) return base::fail(PyError::fetch());
  PyRef context = PyRef::steal(PyContext_CopyCurrent());
  if (!context) return base::fail(PyError::fetch());
  PyRef future = PyRef::steal(PyObject_CallMethod(loop.get(), "create_future", nullptr));
  if (!future) return base::fail(PyError::fetch());
  VORN_CHECK(register_exit_hook());
  VORN_CHECK(completor());

  auto call = std::make_shared<PendingCall>();
  call->loop = loop.release();
  call->future = PyRef(future).release();
  call->context = context.release();
  OperationHandle handle = runtime::spawn(
      [operation = std::move(operation)]() mutable { return operation.run(); },
      [call](runtime::Outcome<OperationOutcome> outcome) {
        asio::post(runtime::completion_pool(),
                   [call, outcome = std::move(outcome)]() mutable { complete(call, std::move(outcome)); });
      });

  auto* held = new OperationHandle(handle);
  PyRef capsule = PyRef::steal(PyCapsule_New(held, kHandleCapsule, &drop_handle));
  if (!capsule) {
    delete held;
    handle->cancel();
    return base::fail(PyError::fetch());
  }
  PyRef callback = PyRef::steal(PyCFunction_New(&on_future_done_def, capsule.get()));
  PyRef added = callback ? PyRef::steal(PyObject_CallMethod(future.get(), "add_done_callback", "O", callback.get()))
                         : PyRef();
  if (!added) {
    handle->cancel();
    return base::fail(PyError::fetch());
  }
  return future;
}

}  // namespace vorn::python
