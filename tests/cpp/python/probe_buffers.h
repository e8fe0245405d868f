// Buffer exporters of the probe module (vorn_sdk_probe), for the tests of
// how byte arguments are read: objects whose exports fail, and objects that
// export bytes in any format, shape and layout.
#pragma once

#include <Python.h>

namespace vorn::python::probe {

// refusing_buffer(exception): an object that claims the buffer protocol yet
// raises `exception` at every export; it is no sequence.
PyObject* refusing_buffer(PyObject* module, PyObject* exception);

// shaped_buffer(data, format, shape=None, strides=None, indirect=False): an
// object exporting the bytes of `data` (bytes) read-only, as items of one
// byte with the format given (None: no format at all), the shape given
// (default: one dimension of len(data); () for a single item) and the
// strides given in bytes (default: C-contiguous). Item (i, j, ...) is byte
// origin + i * strides[0] + j * strides[1] + ... of `data`, the origin being
// the least that keeps every item inside it. With `indirect`, a
// two-dimensional export reaches its rows through a table of pointers
// (suboffsets 0 and -1). Its attribute `exports` counts the exports not yet
// released; it is no sequence.
PyObject* shaped_buffer(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace vorn::python::probe
