#include "python/binding/bridge.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/post.hpp>

#include "python/binding/created_once.h"
#include "python/binding/exit_gate.h"
#include "python/binding/gil.h"
#include "python/binding/py_compat.h"
#include "python/binding/to_python.h"
#include "runtime/operation.h"
#include "runtime/runtime.h"
#include "runtime/thread_group.h"

namespace vorn::python {

PyResult<PyRef> OperationResult::to_python(LockSlices* slices) const {
  if (const auto* value = std::get_if<types::Value>(&result_)) return result_to_python(*value, slices);
  return std::get<std::function<PyResult<PyRef>()>>(result_)();
}

namespace {

// The Python side of one call: the loop, the future, the copied context and
// the objects the body reads in place. Its references are dropped with the
// interpreter attached, exactly once, by the completion, which runs after the
// body has ended; when the interpreter exits first they are leaked on purpose.
struct PendingCall {
  PyObject* loop = nullptr;
  PyObject* future = nullptr;
  PyObject* context = nullptr;
  std::vector<PyObject*> held;

  void release_references() {
    Py_CLEAR(loop);
    Py_CLEAR(future);
    Py_CLEAR(context);
    for (PyObject* obj : std::exchange(held, {})) Py_DECREF(obj);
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

// The names a call looks up on the loop and its future, interned once so
// that no call builds them again, and the keyword names of
// call_soon_threadsafe's `context`.
enum Name : Py_ssize_t {
  kCancelled,
  kDone,
  kSetResult,
  kSetException,
  kCallSoonThreadsafe,
  kCreateFuture,
  kAddDoneCallback,
  kContextKeyword,
  kNameCount,
};

PyResult<PyObject*> names() {
  static CreatedOnce<PyObject> tuple;
  return made_once(tuple, []() -> PyObject* {
    static constexpr const char* kTexts[] = {
        "cancelled",        "done", "set_result", "set_exception", "call_soon_threadsafe", "create_future",
        "add_done_callback"};
    static_assert(std::size(kTexts) == kContextKeyword);
    PyRef made = PyRef::steal(PyTuple_New(kNameCount));
    if (!made) return nullptr;
    for (Py_ssize_t i = 0; i < kContextKeyword; ++i) {
      PyObject* text = PyUnicode_InternFromString(kTexts[i]);
      if (text == nullptr) return nullptr;
      PyTuple_SET_ITEM(made.get(), i, text);
    }
    PyObject* keywords = Py_BuildValue("(s)", "context");
    if (keywords == nullptr) return nullptr;
    PyTuple_SET_ITEM(made.get(), kContextKeyword, keywords);
    return made.release();
  });
}

// Only once names() has succeeded (every call makes it first, in spawn_operation).
PyObject* name(Name which) { return PyTuple_GET_ITEM(names().value(), which); }

// -1 with the exception set, 0 or 1: whether the future was cancelled.
int future_cancelled(PyObject* future) {
  PyRef cancelled = PyRef::steal(PyObject_CallMethodNoArgs(future, name(kCancelled)));
  return cancelled ? PyObject_IsTrue(cancelled.get()) : -1;
}

// completor(future, failed, value): sets the future's exception (`failed`
// true) or result to `value` unless it is already done (cancelled
// meanwhile). Runs on the loop's thread.
PyObject* complete_future(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "_complete_future takes exactly 3 arguments");
    return nullptr;
  }
  PyRef done = PyRef::steal(PyObject_CallMethodNoArgs(args[0], name(kDone)));
  if (!done) return nullptr;
  int is_done = PyObject_IsTrue(done.get());
  if (is_done < 0) return nullptr;
  if (is_done == 0) {
    PyObject* setter = name(args[1] == Py_True ? kSetException : kSetResult);
    PyRef set = PyRef::steal(PyObject_CallMethodOneArg(args[0], setter, args[2]));
    if (!set) return nullptr;
  }
  Py_RETURN_NONE;
}

PyMethodDef complete_future_def = {"_complete_future",
                                   reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&complete_future)),
                                   METH_FASTCALL, nullptr};

PyResult<PyObject*> completor() {
  static CreatedOnce<PyObject> function;
  return made_once(function, [] { return PyCFunction_New(&complete_future_def, nullptr); });
}

// The future's done-callback holds the operation's handle in a capsule and
// cancels the operation when the future was cancelled.
constexpr const char* kHandleCapsule = "vorn_sdk.operation";

using OperationHandle = std::shared_ptr<runtime::Operation>;

// In a forked child the handle is leaked: the operation's last reference
// would tear down its strand, whose locks the parent's threads share.
void drop_handle(PyObject* capsule) {
  if (runtime::inherited_through_fork()) return;
  delete static_cast<OperationHandle*>(PyCapsule_GetPointer(capsule, kHandleCapsule));
}

// The capsule's handle is empty until the operation has started (the
// callback is added first).
PyObject* on_future_done(PyObject* capsule, PyObject* future) {
  auto* handle = static_cast<OperationHandle*>(PyCapsule_GetPointer(capsule, kHandleCapsule));
  if (handle == nullptr) return nullptr;
  int is_cancelled = future_cancelled(future);
  if (is_cancelled < 0) return nullptr;
  // A forked child cancels nothing: the cancel would go through the
  // runtime's queue and the operation's strand, whose locks the parent's
  // threads share, and the operation is not running in the child anyway.
  if (is_cancelled == 1 && *handle && !runtime::inherited_through_fork()) (*handle)->cancel();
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
// Python result (in slices: the lock may be handed over meanwhile, the
// result is scheduled once, whole) and schedules the completor on the loop's
// thread with the copied context. A failure to schedule (a closed loop) is
// reported as unraisable; the future then stays pending.
void deliver(PendingCall& call, runtime::Outcome<OperationOutcome>& outcome, PyRef prepared, LockSlices& slices) {
  int is_cancelled = future_cancelled(call.future);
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
    // A thread that could not be started is the system's refusal, reported
    // as the body's other errors are, and an allocation that failed is
    // MemoryError; anything else escaping a body is a fault.
    value = exception_object(outcome.out_of_memory         ? PyError::memory()
                             : outcome.thread_start_failed ? PyError::runtime(*outcome.failure)
                                                           : PyError::task_panic(*outcome.failure));
  } else if (!outcome.value) {
    value = exception_object(PyError::task_panic("the operation ended without a result"));
  } else if (!outcome.value->ok()) {
    value = exception_object(std::move(*outcome.value).error());
  } else if (prepared) {
    value = std::move(prepared);
    failed = false;
  } else {
    PyResult<PyRef> result = outcome.value->value().to_python(&slices);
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
  // loop.call_soon_threadsafe(completor, future, failed, value, context=context)
  PyObject* args[] = {call.loop, *complete, call.future, failed ? Py_True : Py_False, value.get(), call.context};
  PyRef handle = PyRef::steal(PyObject_VectorcallMethod(name(kCallSoonThreadsafe), args, 5, name(kContextKeyword)));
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

// One finished operation waiting for the completion thread.
struct Delivery {
  std::shared_ptr<PendingCall> call;
  runtime::Outcome<OperationOutcome> outcome;
  PyRef prepared = {};  // its result, when made ahead of the batch (a large body)

  // The value tree of a result when it is a list, tuple or mapping, else null.
  types::Value* container() {
    types::Value* tree = outcome.value && outcome.value->ok() ? outcome.value->value().value() : nullptr;
    if (tree == nullptr || !(tree->is<types::List>() || tree->is<types::Map>() || tree->is<types::Tuple>())) {
      return nullptr;
    }
    return tree;
  }

  // The body of a result that is a large bytes value (a download), else null.
  types::Bytes* large_body() {
    if (!outcome.value || !outcome.value->ok()) return nullptr;
    types::Bytes* body = outcome.value->value().bytes();
    return body != nullptr && body->data.size() >= kLargeBody ? body : nullptr;
  }

  // From this size a bytes result is copied with the interpreter lock released.
  static constexpr std::size_t kLargeBody = 1 << 20;
};

// Makes the bytes objects of the batch's large bodies: each is allocated with
// the interpreter lock held, then filled without it (nothing else can see the
// new object yet), and the body it was copied from is freed there too, so
// that copying and unmapping hundreds of megabytes never holds the
// interpreter. A body that cannot be allocated is left to the delivery, which
// reports the failure.
void prepare_large_bodies(std::vector<Delivery>& batch) {
  std::vector<std::pair<char*, types::Bytes*>> fills;
  for (Delivery& delivery : batch) {
    types::Bytes* body = delivery.large_body();
    if (body == nullptr || delivery.outcome.cancelled) continue;
    PyRef made = PyRef::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(body->data.size())));
    if (!made) {
      PyErr_Clear();
      continue;
    }
    fills.emplace_back(PyBytes_AS_STRING(made.get()), body);
    delivery.prepared = std::move(made);
  }
  if (fills.empty()) return;
  without_gil([&fills] {
    for (auto& [to, body] : fills) {
      std::memcpy(to, body->data.data(), body->data.size());
      std::vector<std::uint8_t>().swap(body->data);
    }
  });
}

// Outcomes wait here, in the order they arrive, for the completion thread,
// which delivers every waiting one under a single hold of the interpreter
// lock: with several calls in flight, the loop's thread then finds them all
// scheduled when it next wakes, instead of handing the interpreter lock over
// once per outcome (and waiting for it back each time). The hold is cut into
// slices (LockSlices) between objects and between outcomes, so that large or
// many results never keep the loop's thread from the lock for long.
class DeliveryQueue {
 public:
  void push(Delivery delivery) {
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(delivery));
      start = !std::exchange(draining_, true);
    }
    if (start) post_drain();
  }

 private:
  // Batches taken under one hold of the interpreter lock before it is given
  // back; what arrives later is delivered by the next drain.
  static constexpr int kBatchesPerHold = 4;

  void post_drain() {
    asio::post(runtime::completion_thread(), [this] { drain(); });
  }

  // Takes what is waiting; false (and no drain running any more) when nothing is.
  bool take(std::vector<Delivery>& batch) {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      draining_ = false;
      return false;
    }
    batch.swap(waiting_);
    return true;
  }

  void drain() {
    std::vector<Delivery> batch;
    if (!take(batch)) return;
    ExitGateEntry gate;
    if (!gate.admitted()) {
      // The interpreter is exiting: the references are leaked on purpose.
      do batch.clear();
      while (take(batch));
      return;
    }
    PyGILState_STATE state = attach_completion_thread();
    LockSlices slices;
    // The delivered lists and mappings, freed once the lock is given back: a
    // large tree takes about as long to free as its Python objects take to make.
    std::vector<types::Value> trees;
    int batches = 0;
    do {
      prepare_large_bodies(batch);
      for (Delivery& delivery : batch) {
        deliver(*delivery.call, delivery.outcome, std::move(delivery.prepared), slices);
        if (types::Value* tree = delivery.container()) trees.push_back(std::move(*tree));
        delivery.outcome = {};  // drops the rest of what the result held while the interpreter is attached
        delivery.call->release_references();
        slices.step();
      }
      batch.clear();
    } while (++batches < kBatchesPerHold && take(batch));
    PyGILState_Release(state);
    trees.clear();
    if (batches == kBatchesPerHold) continue_later();
  }

  // After the last batch of a hold: another drain for what arrived meanwhile.
  void continue_later() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      draining_ = false;
    } else {
      post_drain();
    }
  }

  std::mutex mutex_;
  std::vector<Delivery> waiting_;
  bool draining_ = false;
};

DeliveryQueue& delivery_queue() {
  // Never destroyed: completions may still arrive while the process exits.
  static auto* queue = new DeliveryQueue();
  return *queue;
}

// Spawns the operation. Started on the calling thread, it runs there until
// its first wait (usually until its request has left): no worker is woken to
// start it. The body never touches the interpreter; its lock stays held
// meanwhile, because a thread that gives it up and takes it back while the
// interpreter exits is ended there by the interpreter (a daemon thread making
// a call). Nothing that waits for the interpreter's lock holds the locks this
// start takes briefly (the client's queue, the strand, gRPC's own).
OperationHandle start(Operation operation, const std::shared_ptr<PendingCall>& call, StartOn where) {
  // The held objects go to the completion before the body can start.
  call->held = operation.take_held().release();
  auto body = [operation = std::move(operation)]() mutable { return operation.run(); };
  auto done = [call](runtime::Outcome<OperationOutcome> outcome) {
    delivery_queue().push(Delivery{call, std::move(outcome)});
  };
  if (where == StartOn::workers) return runtime::spawn(std::move(body), std::move(done));
  runtime::InlineStart inline_start;
  return runtime::spawn(std::move(body), std::move(done));
}

}  // namespace

PyResult<base::Unit> refuse_in_forked_child() {
  if (runtime::inherited_through_fork()) return base::fail(PyError::runtime(std::string(kForkedProcessText)));
  return base::ok_unit;
}

PyResult<PyRef> spawn_operation(Operation operation, StartOn where) {
  VORN_CHECK(refuse_in_forked_child());
  if (exit_gate_closed()) return base::fail(PyError::runtime(std::string(kShuttingDownText)));
  VORN_TRY(PyObject* get_running_loop, running_loop_function());
  VORN_CHECK(names());
  PyRef loop = PyRef::steal(PyObject_CallNoArgs(get_running_loop));
  if (!loop) return base::fail(PyError::fetch());
  // The runtime starts once a running loop is found and before the future is
  // made: a call made without a loop starts no thread, and a call whose
  // thread cannot start leaves nothing behind.
  try {
    runtime::start();
  } catch (const runtime::ThreadStartFailure& e) {
    return base::fail(PyError::runtime(e.what()));
  }
  PyRef context = PyRef::steal(PyContext_CopyCurrent());
  if (!context) return base::fail(PyError::fetch());
  PyRef future = PyRef::steal(PyObject_CallMethodNoArgs(loop.get(), name(kCreateFuture)));
  if (!future) return base::fail(PyError::fetch());
  VORN_CHECK(register_exit_hook());
  VORN_CHECK(completor());

  // The done-callback first: should adding it fail, nothing has been sent.
  auto* held = new OperationHandle();
  PyRef capsule = PyRef::steal(PyCapsule_New(held, kHandleCapsule, &drop_handle));
  if (!capsule) {
    delete held;
    return base::fail(PyError::fetch());
  }
  PyRef callback = PyRef::steal(PyCFunction_New(&on_future_done_def, capsule.get()));
  PyRef added = callback ? PyRef::steal(PyObject_CallMethodOneArg(future.get(), name(kAddDoneCallback), callback.get()))
                         : PyRef();
  if (!added) return base::fail(PyError::fetch());

  auto call = std::make_shared<PendingCall>();
  call->loop = loop.release();
  call->future = PyRef(future).release();
  call->context = context.release();
  // The callback runs on this thread, which holds the interpreter until the
  // future is returned: the handle is in place before it can run.
  *held = start(std::move(operation), call, where);
  return future;
}

}  // namespace vorn::python
