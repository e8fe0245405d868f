// The probe's buffer exporters (probe_buffers.h).
#include "python/probe_buffers.h"

namespace vorn::python::probe {
namespace {

struct RefusingBuffer {
  PyObject ob_base;  // PyObject_HEAD
  PyObject* exception;
};

int refusing_getbuffer(PyObject* self, Py_buffer* view, int /*flags*/) {
  view->obj = nullptr;
  PyObject* exception = reinterpret_cast<RefusingBuffer*>(self)->exception;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  return -1;
}

void refusing_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(reinterpret_cast<RefusingBuffer*>(self)->exception);
  PyObject_Free(self);
  Py_DECREF(type);
}

PyType_Slot refusing_slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void*>(refusing_getbuffer)},
    {Py_tp_dealloc, reinterpret_cast<void*>(refusing_dealloc)},
    {0, nullptr},
};
PyType_Spec refusing_spec = {"vorn_sdk_probe.RefusingBuffer", sizeof(RefusingBuffer), 0, Py_TPFLAGS_DEFAULT,
                             refusing_slots};

}  // namespace

PyObject* refusing_buffer(PyObject*, PyObject* exception) {
  if (!PyExceptionInstance_Check(exception)) {
    PyErr_SetString(PyExc_TypeError, "refusing_buffer() takes an exception instance");
    return nullptr;
  }
  static PyObject* type = nullptr;
  if (type == nullptr) type = PyType_FromSpec(&refusing_spec);
  if (type == nullptr) return nullptr;
  RefusingBuffer* made = PyObject_New(RefusingBuffer, reinterpret_cast<PyTypeObject*>(type));
  if (made == nullptr) return nullptr;
  made->exception = Py_NewRef(exception);
  return reinterpret_cast<PyObject*>(made);
}

}  // namespace vorn::python::probe
