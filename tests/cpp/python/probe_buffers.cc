// The probe's buffer exporters (probe_buffers.h).
#include "python/probe_buffers.h"

#include <algorithm>
#include <cstddef>

#include "python/binding/py_ref.h"

namespace vorn::python::probe {
namespace {

// A new object of the type `spec` describes, the type made on first use and
// kept in `type`; null with the error set on failure.
template <class T>
T* new_object(PyType_Spec& spec, PyObject*& type) {
  // The spec becomes a heap type only on the first call and is cached in the caller's static. If
  // creating it fails, the pointer stays null and the next call tries again.
  if (type == nullptr) type = PyType_FromSpec(&spec);
  if (type == nullptr) return nullptr;
  // PyObject_New sets only the object header. Every other field is left uninitialised, so each
  // caller must fill the fields its dealloc reads before any later step can fail.
  return PyObject_New(T, reinterpret_cast<PyTypeObject*>(type));
}

// Instance state of refusing_buffer: the exception instance raised on every export, owned by the
// object.
struct RefusingBuffer {
  PyObject ob_base;  // PyObject_HEAD
  PyObject* exception;
};

// Always fails. view->obj is cleared, as the protocol wants on failure. The stored instance is
// raised with its own class as the type, so the caller catches that very object.
int refusing_getbuffer(PyObject* self, Py_buffer* view, int /*flags*/) {
  view->obj = nullptr;
  PyObject* exception = reinterpret_cast<RefusingBuffer*>(self)->exception;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  return -1;
}

// Instances of a heap type hold a reference to their type. The type is therefore read before the
// memory is freed and released last.
void refusing_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(reinterpret_cast<RefusingBuffer*>(self)->exception);
  PyObject_Free(self);
  Py_DECREF(type);
}

// The type has only getbuffer and dealloc slots. With no sequence or mapping slots, the object
// exports a buffer without being indexable or iterable.
PyType_Slot refusing_slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void*>(refusing_getbuffer)},
    {Py_tp_dealloc, reinterpret_cast<void*>(refusing_dealloc)},
    {0, nullptr},
};
PyType_Spec refusing_spec = {"vorn_sdk_probe.RefusingBuffer", sizeof(RefusingBuffer), 0, Py_TPFLAGS_DEFAULT,
                             refusing_slots};

}  // namespace

// Non-exceptions are rejected here because refusing_getbuffer hands Py_TYPE of the stored object
// to PyErr_SetObject as the exception class.
PyObject* refusing_buffer(PyObject*, PyObject* exception) {
  if (!PyExceptionInstance_Check(exception)) {
    PyErr_SetString(PyExc_TypeError, "refusing_buffer() takes an exception instance");
    return nullptr;
  }
  static PyObject* type = nullptr;
  RefusingBuffer* made = new_object<RefusingBuffer>(refusing_spec, type);
  if (made == nullptr) return nullptr;
  made->exception = Py_NewRef(exception);
  return reinterpret_cast<PyObject*>(made);
}

namespace {

constexpr int kMostShapedDims = 4;

// State of one shaped_buffer object. origin points at item (0, 0, ...) inside data's bytes. len is
// the item count, one byte each. contiguous is true only for a direct C-ordered layout.
struct ShapedBuffer {
  PyObject ob_base;  // PyObject_HEAD
  PyObject* data;
  bool has_format;
  char format[8];
  int ndim;
  Py_ssize_t shape[kMostShapedDims];
  Py_ssize_t strides[kMostShapedDims];       // as given
  Py_ssize_t view_strides[kMostShapedDims];  // as exported (a pointer's size first when indirect)
  Py_ssize_t suboffsets[kMostShapedDims];
  Py_ssize_t len;
  char* origin;
  char** rows;  // indirect: the row pointers, else null
  bool contiguous;
  int exports;
};

// Refusals are checked in order, and a later one replaces an earlier message. A writable request
// on a strided object therefore reports the stride refusal.
int shaped_getbuffer(PyObject* self, Py_buffer* view, int flags) {
  auto* shaped = reinterpret_cast<ShapedBuffer*>(self);
  view->obj = nullptr;
  const char* refusal = nullptr;
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) refusal = "shaped_buffer: read-only";
  // A consumer that did not ask for suboffsets could not follow the row pointers, so indirect
  // objects require PyBUF_INDIRECT.
  if (shaped->rows != nullptr && (flags & PyBUF_INDIRECT) != PyBUF_INDIRECT) refusal = "shaped_buffer: indirect";
  // Without strides a consumer assumes a C-contiguous layout, which holds only when contiguous is
  // set.
  if (!shaped->contiguous && (flags & PyBUF_STRIDES) != PyBUF_STRIDES) refusal = "shaped_buffer: strided";
  if (refusal != nullptr) {
    PyErr_SetString(PyExc_BufferError, refusal);
    return -1;
  }
  view->obj = Py_NewRef(self);
  // For an indirect object, buf is the row-pointer table. The suboffset 0 of dimension 0 tells the
  // consumer to dereference it.
  view->buf = shaped->rows != nullptr ? static_cast<void*>(shaped->rows) : shaped->origin;
  view->len = shaped->len;
  view->readonly = 1;
  view->itemsize = 1;
  // A format is given only when asked for and set. A null format means plain unsigned bytes to
  // consumers.
  bool with_format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT && shaped->has_format;
  view->format = with_format ? shaped->format : nullptr;
  view->ndim = shaped->ndim;
  // shape and strides point into the object itself, so they stay valid while the view's reference
  // in view->obj is held.
  view->shape = (flags & PyBUF_ND) == PyBUF_ND ? shaped->shape : nullptr;
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? shaped->view_strides : nullptr;
  view->suboffsets = shaped->rows != nullptr ? shaped->suboffsets : nullptr;
  view->internal = nullptr;
  // Counted only on success. shaped_releasebuffer undoes it, and the exports attribute shows the
  // balance.
  ++shaped->exports;
  return 0;
}

void shaped_releasebuffer(PyObject* self, Py_buffer*) { --reinterpret_cast<ShapedBuffer*>(self)->exports; }

PyObject* shaped_exports(PyObject* self, void*) {
  return PyLong_FromLong(reinterpret_cast<ShapedBuffer*>(self)->exports);
}

// PyMem_Free accepts null, so direct objects with no row table pass through here too. The type is
// released last, as in refusing_dealloc.
void shaped_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* shaped = reinterpret_cast<ShapedBuffer*>(self);
  Py_XDECREF(shaped->data);
  PyMem_Free(shaped->rows);
  PyObject_Free(self);
  Py_DECREF(type);
}

PyGetSetDef shaped_getset[] = {
    {"exports", shaped_exports, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot shaped_slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void*>(shaped_getbuffer)},
    {Py_bf_releasebuffer, reinterpret_cast<void*>(shaped_releasebuffer)},
    {Py_tp_getset, shaped_getset},
    {Py_tp_dealloc, reinterpret_cast<void*>(shaped_dealloc)},
    {0, nullptr},
};
PyType_Spec shaped_spec = {"vorn_sdk_probe.ShapedBuffer", sizeof(ShapedBuffer), 0, Py_TPFLAGS_DEFAULT, shaped_slots};

// The sizes of a tuple of ints into `out`: their number, or -1 with an
// exception set.
int read_sizes(PyObject* tuple, Py_ssize_t* out) {
  // Non-tuples and tuples longer than kMostShapedDims are rejected before anything is written, so
  // the fixed arrays cannot overflow.
  if (!PyTuple_Check(tuple) || PyTuple_GET_SIZE(tuple) > kMostShapedDims) {
    PyErr_SetString(PyExc_ValueError, "shaped_buffer: a tuple of at most 4 ints");
    return -1;
  }
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(tuple); ++i) {
    // PyLong_AsSsize_t returns -1 both for the value -1 and for an error, so PyErr_Occurred tells
    // them apart.
    out[i] = PyLong_AsSsize_t(PyTuple_GET_ITEM(tuple, i));
    if (out[i] == -1 && PyErr_Occurred()) return -1;
  }
  return static_cast<int>(PyTuple_GET_SIZE(tuple));
}

// Lays out `shaped` (shape and strides read, data set): origin, length,
// contiguity and row table. False with an exception set when an item would
// fall outside the data.
bool lay_out(ShapedBuffer* shaped, bool indirect) {
  // Example: shape (2, 3), strides (3, 1), six bytes of data. The reaches are 2 and 3, so most is
  // 5 and least is 0. Since 5 < 6 the layout fits, origin is the start of data, and both strides
  // equal the C strides, so it is contiguous.
  Py_ssize_t size = PyBytes_GET_SIZE(shaped->data);
  Py_ssize_t least = 0;
  Py_ssize_t most = 0;
  shaped->len = 1;
  shaped->contiguous = !indirect;
  // c_stride is the stride a C-ordered layout of one-byte items would have at dimension i, built
  // from the innermost dimension outwards.
  Py_ssize_t c_stride = 1;
  for (int i = shaped->ndim - 1; i >= 0; --i) {
    if (shaped->shape[i] < 0) {
      PyErr_SetString(PyExc_ValueError, "shaped_buffer: a negative size");
      return false;
    }
    shaped->len *= shaped->shape[i];
    // reach is the offset of the last index along this dimension. With shape (3,) and strides
    // (-1,), least becomes -2, origin lands two bytes into data, and item i sits at origin - i.
    Py_ssize_t reach = (shaped->shape[i] - 1) * shaped->strides[i];
    (reach < 0 ? least : most) += reach;
    // Dimensions of size 0 or 1 never step, so their stride cannot break contiguity.
    if (shaped->shape[i] > 1 && shaped->strides[i] != c_stride) shaped->contiguous = false;
    c_stride *= shaped->shape[i];
  }
  // A shape whose product is zero exports no item, so any strides pass. A shape of () gives len 1
  // and needs at least one byte of data.
  if (shaped->len > 0 && most - least >= size) {
    PyErr_SetString(PyExc_ValueError, "shaped_buffer: items beyond the data");
    return false;
  }
  // Shifting by -least makes the lowest reachable item the first byte of data.
  shaped->origin = PyBytes_AS_STRING(shaped->data) - least;
  std::copy(shaped->strides, shaped->strides + shaped->ndim, shaped->view_strides);
  if (!indirect) return true;
  if (shaped->ndim != 2) {
    PyErr_SetString(PyExc_ValueError, "shaped_buffer: indirect takes two dimensions");
    return false;
  }
  // The table gets at least one slot, so a shape of zero rows still gets a non-null table. rows
  // being non-null is what marks an object as indirect.
  Py_ssize_t count = std::max<Py_ssize_t>(shaped->shape[0], 1);
  shaped->rows = static_cast<char**>(PyMem_Malloc(sizeof(char*) * static_cast<std::size_t>(count)));
  if (shaped->rows == nullptr) {
    PyErr_NoMemory();
    return false;
  }
  // Each row pointer is where that row starts in the direct layout, so the inner stride stays
  // valid after dereferencing.
  for (Py_ssize_t i = 0; i < shaped->shape[0]; ++i) shaped->rows[i] = shaped->origin + i * shaped->strides[0];
  // The outer stride now steps through the pointer table instead of the data. The suboffsets say
  // to dereference in dimension 0 and not in dimension 1.
  shaped->view_strides[0] = sizeof(char*);
  shaped->suboffsets[0] = 0;
  shaped->suboffsets[1] = -1;
  return true;
}

}  // namespace

// In the parse format, S requires data to be bytes, O accepts any format (its type is checked
// later), and p turns indirect into a truth value.
PyObject* shaped_buffer(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "format", "shape", "strides", "indirect", nullptr};
  PyObject* data = nullptr;
  PyObject* format = nullptr;
  PyObject* shape = Py_None;
  PyObject* strides = Py_None;
  int indirect = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "SO|OOp", const_cast<char**>(keywords), &data, &format, &shape,
                                   &strides, &indirect)) {
    return nullptr;
  }
  static PyObject* type = nullptr;
  ShapedBuffer* made = new_object<ShapedBuffer>(shaped_spec, type);
  if (made == nullptr) return nullptr;
  // shaped_dealloc reads data and rows, and the exporters read exports. These are set before owner
  // takes the object, so every later early return leaves defined fields for dealloc.
  made->data = Py_NewRef(data);
  made->rows = nullptr;
  made->exports = 0;
  PyRef owner = PyRef::steal(reinterpret_cast<PyObject*>(made));
  made->has_format = format != Py_None;
  if (made->has_format) {
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(format, &length);
    if (text == nullptr) return nullptr;
    // The format array holds seven characters plus the terminator, which the copy below includes.
    if (length >= static_cast<Py_ssize_t>(sizeof made->format)) {
      PyErr_SetString(PyExc_ValueError, "shaped_buffer: a format of at most 7 characters");
      return nullptr;
    }
    std::copy(text, text + length + 1, made->format);
  }
  if (shape == Py_None) {
    made->ndim = 1;
    made->shape[0] = PyBytes_GET_SIZE(data);
  } else {
    made->ndim = read_sizes(shape, made->shape);
    if (made->ndim < 0) return nullptr;
  }
  if (strides == Py_None) {
    Py_ssize_t stride = 1;
    // These are the default C-contiguous strides: shape (2, 3) gives strides (3, 1).
    for (int i = made->ndim - 1; i >= 0; --i) {
      made->strides[i] = stride;
      stride *= made->shape[i];
    }
  } else if (read_sizes(strides, made->strides) != made->ndim) {
    // read_sizes may already have set its own error, such as a non-int entry; that error is kept.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "shaped_buffer: one stride per dimension");
    return nullptr;
  }
  if (!lay_out(made, indirect != 0)) return nullptr;
  return owner.release();
}

}  // namespace vorn::python::probe
