/*
 * Makes the module's two panic exception classes once and implements PyError, which either carries
 * an ErrorKind with a message built without the interpreter or holds an exception object taken
 * from it. fetch takes the current exception, the predicates match it against TypeError or
 * Exception, and message reads its str() text. restore sets the error back as the current
 * exception. for_argument prefixes a TypeError with the argument name and keeps the original
 * exception as the cause.
 */
#include "python/binding/py_error.h"

#include "python/binding/created_once.h"
#include "python/binding/py_compat.h"

namespace vorn::python {
namespace {

// Passes no class dict; the result is a new reference, or null with an exception set.
PyObject* new_exception_type(const char* name, const char* doc, PyObject* base) {
  return PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
}

// Text of a Python object as str() gives it, or a placeholder.
std::string str_of(PyObject* obj) {
  // Each failure clears its exception, so the caller always gets text back.
  PyRef text = PyRef::steal(PyObject_Str(obj));
  if (!text) {
    PyErr_Clear();
    return "<unprintable exception>";
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "<unprintable exception>";
  }
  return std::string(utf8, static_cast<size_t>(size));
}

// Raised maps to null here because restore handles it before asking. The panic entries are null
// until make_panic_types has run.
PyObject* exception_class(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Value: return PyExc_ValueError;
    case ErrorKind::Runtime: return PyExc_RuntimeError;
    case ErrorKind::Type: return PyExc_TypeError;
    case ErrorKind::Overflow: return PyExc_OverflowError;
    case ErrorKind::Memory: return PyExc_MemoryError;
    case ErrorKind::CallPanic: return call_panic_type();
    case ErrorKind::TaskPanic: return task_panic_type();
    case ErrorKind::Raised: break;
  }
  return nullptr;
}

}  // namespace

namespace {

CreatedOnce<PyObject> created_call_panic;
CreatedOnce<PyObject> created_task_panic;

}  // namespace

bool make_panic_types() {
  // The && stops at the first failure: if CallPanic cannot be made, TaskPanic is not attempted,
  // and the exception from the failed call stays set for the caller.
  return created_call_panic.make([] {
    return new_exception_type("vorn_sdk.CallPanic", "An internal fault of vorn_sdk during a synchronous call.",
                              PyExc_BaseException);
  }) && created_task_panic.make([] {
    return new_exception_type("vorn_sdk.TaskPanic", "An internal fault of vorn_sdk inside an asynchronous operation.",
                              PyExc_Exception);
  });
}

PyObject* call_panic_type() { return created_call_panic.get(); }

PyObject* task_panic_type() { return created_task_panic.get(); }

PyError PyError::fetch() {
  PyObject* exc = compat::take_raised_exception();
  if (exc == nullptr) return call_panic("a Python call failed without an exception");
  PyError error(ErrorKind::Raised, std::string());
  error.raised_ = PyRef::steal(exc);
  return error;
}

bool PyError::is_type_error() const {
  if (kind_ == ErrorKind::Type) return true;
  return kind_ == ErrorKind::Raised && PyErr_GivenExceptionMatches(raised_.get(), PyExc_TypeError);
}

bool PyError::is_exception() const {
  // An error that has not been raised always counts as an Exception, even one of kind CallPanic,
  // whose class derives from BaseException.
  return kind_ != ErrorKind::Raised || PyErr_GivenExceptionMatches(raised_.get(), PyExc_Exception);
}

std::string PyError::message() const {
  if (kind_ == ErrorKind::Raised) return str_of(raised_.get());
  return message_;
}

void PyError::restore() && {
  if (kind_ == ErrorKind::Raised) {
    compat::set_raised_exception(raised_.release());
    return;
  }
  if (kind_ == ErrorKind::Memory) {
    // The interpreter's own MemoryError, which it raises without allocating.
    PyErr_NoMemory();
    return;
  }
  PyObject* cls = exception_class(kind_);
  if (cls == nullptr) {  // the panic classes are made before anything can fail
    PyErr_SetString(PyExc_SystemError, message_.c_str());
    return;
  }
  // The "replace" handler turns invalid UTF-8 into U+FFFD instead of failing; if decoding still
  // fails, its exception is left set.
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message_.data(), static_cast<Py_ssize_t>(message_.size()), "replace"));
  if (!text) return;
  PyErr_SetObject(cls, text.get());
}

PyError PyError::for_argument(std::string_view name) && {
  if (!is_type_error()) return std::move(*this);
  std::string text = "argument '";
  text.append(name);
  text.append("': ");
  text.append(message());
  // An error that has not been raised is rebuilt as a plain TypeError. For example, "expected int"
  // for the name "epoch" becomes "argument 'epoch': expected int".
  if (kind_ != ErrorKind::Raised) return type(std::move(text));
  // Keep the original exception as the cause of the new one.
  PyRef text_obj = PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  // A failure here replaces the original error with the new exception.
  if (!text_obj) return fetch();
  PyRef wrapped = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, text_obj.get()));
  if (!wrapped) return fetch();
  // After release, raised_ is null, so the returned error holds only the wrapper, which owns the
  // cause.
  PyException_SetCause(wrapped.get(), raised_.release());  // steals the cause
  PyError error(ErrorKind::Raised, std::string());
  error.raised_ = std::move(wrapped);
  return error;
}

}  // namespace vorn::python
