// The few interpreter calls that differ between the CPython versions the
// module builds against. The module is written for the 3.14 C API; on older
// interpreters each helper here does the closest equivalent.
#pragma once

#include <Python.h>

namespace vorn::python::compat {

// Next item of an iterator. Returns 1 with a new reference in *item, 0 at
// the end (with *item null), -1 with an exception set.
inline int iter_next_item(PyObject* iter, PyObject** item) {
#if PY_VERSION_HEX >= 0x030E0000
  return PyIter_NextItem(iter, item);
#else
  *item = PyIter_Next(iter);
  if (*item != nullptr) return 1;
  return PyErr_Occurred() ? -1 : 0;
#endif
}

// Takes the current exception (normalised, with its traceback attached) out
// of the interpreter; null when none is set.
inline PyObject* take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

// Makes `exc` (a reference that is taken over) the current exception.
inline void set_raised_exception(PyObject* exc) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exc);
#else
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc));
  Py_INCREF(type);
  PyErr_Restore(type, exc, PyException_GetTraceback(exc));
#endif
}

// Makes a type created from a spec immutable for good. Types are created with
// Py_TPFLAGS_IMMUTABLETYPE and without Py_TPFLAGS_BASETYPE on every version,
// which already forbids subclassing and setting attributes; 3.14 can in
// addition freeze the type object itself.
inline int freeze_type(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030E0000
  return PyType_Freeze(type);
#else
  (void)type;
  return 0;
#endif
}

}  // namespace vorn::python::compat
