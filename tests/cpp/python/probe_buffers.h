// Buffer exporters of the probe module (vorn_sdk_probe), for the tests of
// how byte arguments are read.
#pragma once

#include <Python.h>

namespace vorn::python::probe {

// refusing_buffer(exception): an object that claims the buffer protocol yet
// raises `exception` at every export; it is no sequence.
PyObject* refusing_buffer(PyObject* module, PyObject* exception);

}  // namespace vorn::python::probe
