// The binding between the module's classes and the CPython C API: instance
// layout, receiver casts, method entry points generated from the declarative
// method tables, and type objects.
#pragma once

#include <Python.h>

#include <concepts>
#include <cstddef>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "python/binding/args.h"
#include "python/binding/borrow.h"
#include "python/binding/bridge.h"
#include "python/binding/from_python.h"
#include "python/binding/held_references.h"
#include "python/binding/method_spec.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"

namespace vorn::python {

// The memory of one instance: the object header, the borrow flag and the
// native payload, built once and never changed.
template <class Payload>
struct Instance {
  PyObject_HEAD BorrowFlag borrow;
  Payload payload;
};

// A class binding provides:
//   using Payload = ...;                      the native value of an instance
//   static constexpr const ClassSpec& kSpec;  its declarative table
//   static PyTypeObject* type();              its type object, made at the module's first execution
template <class Cls>
concept ClassBinding = requires {
  typename Cls::Payload;
  { Cls::kSpec } -> std::convertible_to<const ClassSpec&>;
  { Cls::type() } -> std::same_as<PyTypeObject*>;
};

// The receiver (or a signer) as an instance of Cls, its exact type or a
// subtype; otherwise TypeError "'{}' object cannot be converted to '{}'".
template <ClassBinding Cls>
PyResult<Instance<typename Cls::Payload>*> cast_instance(PyObject* obj) {
  PyTypeObject* type = Cls::type();
  if (type == nullptr) return base::fail(PyError::fetch());
  if (!PyObject_TypeCheck(obj, type)) return base::fail(cast_error(obj, Cls::kSpec.name));
  return reinterpret_cast<Instance<typename Cls::Payload>*>(obj);
}

// A new instance of Cls holding `payload`.
template <ClassBinding Cls>
PyResult<PyRef> new_instance(typename Cls::Payload payload) {
  static_assert(std::is_nothrow_move_constructible_v<typename Cls::Payload>);
  PyTypeObject* type = Cls::type();
  if (type == nullptr) return base::fail(PyError::fetch());
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return base::fail(PyError::fetch());
  auto* inst = reinterpret_cast<Instance<typename Cls::Payload>*>(obj.get());
  new (&inst->borrow) BorrowFlag();
  new (&inst->payload) typename Cls::Payload(std::move(payload));
  return obj;
}

// tp_dealloc of a class: destroys the payload (key pairs wipe their secret
// here), frees the memory and drops the instance's reference to its heap type.
template <class Payload>
void dealloc_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* inst = reinterpret_cast<Instance<Payload>*>(self);
  inst->payload.~Payload();
  inst->borrow.~BorrowFlag();
  type->tp_free(self);
  Py_DECREF(type);
}

// Runs a method body: its error becomes the Python exception, an allocation
// that failed in it MemoryError, and any other C++ exception escaping it (an
// internal fault) CallPanic. No C++ exception ever crosses into the
// interpreter.
template <class F>
PyObject* run_guarded(F&& body) noexcept {
  try {
    PyResult<PyRef> result = body();
    if (!result.ok()) return raise(std::move(result).error());
    return std::move(result).value().release();
  } catch (const std::bad_alloc&) {
    return raise(PyError::memory());
  } catch (const std::exception& e) {
    return raise(PyError::call_panic(e.what()));
  } catch (...) {
    return raise(PyError::call_panic("unknown internal fault"));
  }
}

// Static methods:     PyResult<PyRef> body(const Args&)
// Instance methods:   PyResult<PyRef> body(const Payload&, const Args&)
// Asynchronous ones:  PyResult<Operation> body(const Payload&, const Args&),
//                     whose operation goes to the bridge.
template <ClassBinding Cls, std::size_t I, auto Body>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return run_guarded([&]() -> PyResult<PyRef> {
    constexpr const MethodSpec& method = Cls::kSpec.methods[I];
    // In a forked child an asynchronous call is refused before anything else
    // (see refuse_in_forked_child).
    if constexpr (method.kind != MethodKind::Sync) VORN_CHECK(refuse_in_forked_child());
    // Match the arguments to the parameters of the text signature.
    VORN_TRY(Args matched, match_arguments(Cls::kSpec.name, method.sig, args, nargs, kwnames));
    if constexpr (method.is_static()) {
      static_assert(method.kind == MethodKind::Sync, "static methods are synchronous");
      (void)self;
      return Body(matched);
    } else {
      // Cast the receiver and borrow it for the length of the call.
      VORN_TRY(auto* inst, cast_instance<Cls>(self));
      VORN_TRY(BorrowFlag::Shared borrow, inst->borrow.borrow_shared());
      // The body converts its arguments and runs, or builds its task.
      if constexpr (method.kind == MethodKind::Sync) {
        return Body(static_cast<const typename Cls::Payload&>(inst->payload), matched);
      } else {
        // The byte readers hold large `bytes` arguments in this scope; should
        // the body fail, the references are dropped here.
        HoldingScope holding;
        VORN_TRY(auto operation, Body(static_cast<const typename Cls::Payload&>(inst->payload), matched));
        operation.hold(holding.take());
        // The bridge returns the awaitable; the borrow ends on return. A call
        // with a large input starts on the runtime's workers: its body's work
        // before the first wait grows with that input (the byte readers count
        // what they read inside other objects, such as score's model entries).
        bool large = holding.bytes_read() >= kInlineStartInputLimit ||
                     matched.input_size(kInlineStartInputLimit) >= kInlineStartInputLimit;
        return spawn_operation(std::move(operation), large ? StartOn::workers : StartOn::calling_thread);
      }
    }
  });
}

template <ClassBinding Cls, std::size_t I, auto Body>
PyObject* noargs_entry(PyObject* self, PyObject* /*unused*/) {
  return fastcall_entry<Cls, I, Body>(self, nullptr, 0, nullptr);
}

// One registered method: its row in the class table and its entry point.
struct MethodEntry {
  std::size_t index;
  PyCFunction function;
};

// The entry point for row I of Cls's table, of the calling convention the
// row's signature implies.
template <ClassBinding Cls, std::size_t I, auto Body>
MethodEntry method_entry() {
  if constexpr (Cls::kSpec.methods[I].takes_no_arguments()) {
    return {I, &noargs_entry<Cls, I, Body>};
  } else {
    // The C API stores every convention as PyCFunction; METH_FASTCALL in the
    // flags tells the interpreter the real type.
    return {I, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<Cls, I, Body>))};
  }
}

#define VORN_PY_METHOD(Cls, method, body) \
  ::vorn::python::method_entry<Cls, ::vorn::python::method_index(Cls::kSpec, #method), body>()

// Calling flags of a row: METH_NOARGS for an instance method without
// parameters, else METH_FASTCALL | METH_KEYWORDS; static methods add METH_STATIC.
int method_flags(const MethodSpec& method);

// The documentation string of a row: the text signature line, "--", an empty
// line and the description.
std::string method_doc(const MethodSpec& method);

// What a class's type object is made from.
struct TypeSetup {
  const ClassSpec* spec;
  std::span<const MethodEntry> methods;  // registered rows, any order
  int basic_size;
  destructor dealloc;
  newfunc constructor;  // null: the class cannot be instantiated from Python
};

// Creates the type object "vorn_sdk.{name}": base object, final, immutable,
// without attribute dictionary or weak references, with the registered
// methods in table order. Returns a new reference (null with an exception set).
PyTypeObject* create_type(const TypeSetup& setup);

}  // namespace vorn::python
