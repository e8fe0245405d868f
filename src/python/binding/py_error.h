// Errors on their way to Python: an exception class and a message, built
// without the interpreter, or an exception the interpreter already raised.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "python/binding/py_ref.h"

namespace vorn::python {

enum class ErrorKind {
  Value,      // ValueError: a well-typed argument is malformed
  Runtime,    // RuntimeError: every other failure
  Type,       // TypeError: a value of the wrong type
  Overflow,   // OverflowError
  Memory,     // MemoryError: an allocation failed
  CallPanic,  // an internal fault in a synchronous call
  TaskPanic,  // an internal fault in an asynchronous operation
  Raised,     // an exception object taken from the interpreter
};

class PyError {
 public:
  PyError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static PyError value(std::string message) { return {ErrorKind::Value, std::move(message)}; }
  static PyError runtime(std::string message) { return {ErrorKind::Runtime, std::move(message)}; }
  static PyError type(std::string message) { return {ErrorKind::Type, std::move(message)}; }
  static PyError memory() { return {ErrorKind::Memory, std::string()}; }
  static PyError call_panic(std::string message) { return {ErrorKind::CallPanic, std::move(message)}; }
  static PyError task_panic(std::string message) { return {ErrorKind::TaskPanic, std::move(message)}; }
  // Takes the interpreter's current exception; a missing one (a C API call
  // that failed without setting one) becomes a panic.
  static PyError fetch();

  ErrorKind kind() const { return kind_; }
  // True for TypeError and its subclasses, raised or not yet raised.
  bool is_type_error() const;
  // False only for a raised exception outside Exception (KeyboardInterrupt,
  // SystemExit, ...), which must never be swallowed.
  bool is_exception() const;
  // The text Python would show as str(exception). Needs the interpreter for
  // raised exceptions.
  std::string message() const;

  // Sets this error as the interpreter's current exception.
  void restore() &&;

  // "argument '{name}': {text}" for a TypeError (the original becomes its
  // cause); any other error unchanged.
  PyError for_argument(std::string_view name) &&;

 private:
  ErrorKind kind_;
  std::string message_;
  PyRef raised_;  // kind_ == ErrorKind::Raised
};

template <class T>
using PyResult = base::Result<T, PyError>;

// A malformed argument: ValueError with the error's `message()`, nothing added.
template <class E>
PyError value_error_from(const E& e) {
  return PyError::value(std::string(e.message()));
}

// Every other failure: RuntimeError with the error's `message()`, nothing added.
template <class E>
PyError runtime_error_from(const E& e) {
  return PyError::runtime(std::string(e.message()));
}

// The exception classes of internal faults. They are not attributes of the
// module; their names are vorn_sdk.CallPanic (derived from BaseException) and
// vorn_sdk.TaskPanic (derived from Exception). The module's first execution
// makes them (make_panic_types: false with an exception set on failure); they
// are null before.
bool make_panic_types();
PyObject* call_panic_type();
PyObject* task_panic_type();

// Raises `error` and returns null, for the C entry points.
inline PyObject* raise(PyError error) {
  std::move(error).restore();
  return nullptr;
}

}  // namespace vorn::python
