/*
 * Converts single Python values into native ones, each returned as a PyResult that carries either
 * the value or a PyError. Byte arguments take the widest path: extract_byte_sequence and
 * try_byte_sequence first try copy_whole (bytes, bytearray, then an exported buffer of unsigned
 * bytes through BufferView). Only when that gives nullopt do they read the object item by item
 * with extract_sequence and extract_byte_item. The key reader builds on try_byte_sequence and
 * falls back to text. The number readers use CPython's -1 sentinel together with PyErr_Occurred to
 * tell a failure from a real value.
 */
#include "python/binding/from_python.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "encoding/hex.h"
#include "python/binding/created_once.h"
#include "python/binding/py_compat.h"

namespace vorn::python {

std::string type_name(PyObject* obj) {
  // The qualified name is tried first. If getting it or encoding it fails, the type's tp_name is
  // used instead.
  PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
  if (name) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
      return std::string(utf8, static_cast<std::size_t>(size));
    }
  }
  // Either step above may have left an exception set; it is cleared so the fallback returns with
  // no error pending.
  PyErr_Clear();
  return Py_TYPE(obj)->tp_name;
}

PyError cast_error(PyObject* obj, std::string_view target) {
  std::string text = "'";
  text += type_name(obj);
  text += "' object cannot be converted to '";
  text += target;
  text += "'";
  return PyError::type(std::move(text));
}

PyResult<bool> is_sequence(PyObject* obj) {
  // Exact lists and tuples skip the import and the instance check.
  if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) return true;
  // The Sequence class is imported once and kept for the process. A failed import keeps nothing,
  // and the next call tries again.
  static CreatedOnce<PyObject> sequence_class;
  bool made = sequence_class.make([]() -> PyObject* {
    PyRef module = PyRef::steal(PyImport_ImportModule("collections.abc"));
    return module ? PyObject_GetAttrString(module.get(), "Sequence") : nullptr;
  });
  if (!made) return base::fail(PyError::fetch());
  int found = PyObject_IsInstance(obj, sequence_class.get());
  if (found < 0) return base::fail(PyError::fetch());
  return found == 1;
}

PyResult<std::string_view> extract_text(PyObject* obj) {
  if (!PyUnicode_Check(obj)) return base::fail(cast_error(obj, "str"));
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
  if (utf8 == nullptr) return base::fail(PyError::fetch());  // e.g. lone surrogates
  return std::string_view(utf8, static_cast<std::size_t>(size));
}

PyResult<std::span<const std::uint8_t>> extract_bytes_object(PyObject* obj) {
  if (!PyBytes_Check(obj)) return base::fail(cast_error(obj, "bytes"));
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj)),
                                       static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
}

namespace {

PyResult<std::uint8_t> extract_byte_item(PyObject* item) {
  // PyNumber_Index accepts ints and objects with __index__, and refuses a float with a TypeError.
  PyRef index = PyRef::steal(PyNumber_Index(item));
  if (!index) return base::fail(PyError::fetch());
  int overflow = 0;
  long value = PyLong_AsLongAndOverflow(index.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return base::fail(PyError::fetch());
  // The overflow flag catches ints beyond a long. For example, 256, -1 and 10**30 all give the
  // OverflowError.
  if (overflow != 0 || value < 0 || value > 255) {
    return base::fail(PyError(ErrorKind::Overflow, "byte value out of range 0..255"));
  }
  return static_cast<std::uint8_t>(value);
}

using MaybeBytes = std::optional<std::vector<std::uint8_t>>;

// A buffer taken from an exporter, released on every path.
class BufferView {
 public:
  BufferView() = default;
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;
  ~BufferView() {
    if (taken_) PyBuffer_Release(&view_);
  }

  // PyObject_GetBuffer with the request bytes(obj) makes: false with the
  // exporter's exception set on failure.
  bool take(PyObject* obj) {
    // PyBUF_FULL_RO asks for format, shape, strides and suboffsets, read-only. This lets
    // non-contiguous exporters succeed.
    taken_ = PyObject_GetBuffer(obj, &view_, PyBUF_FULL_RO) == 0;
    return taken_;
  }
  const Py_buffer& get() const { return view_; }

 private:
  Py_buffer view_{};
  bool taken_ = false;
};

// Whether the buffer's items are unsigned bytes: one byte each, format "B"
// alone or after one byte-order or alignment mark, or no format.
bool holds_unsigned_bytes(const Py_buffer& view) {
  if (view.itemsize != 1) return false;
  if (view.format == nullptr) return true;
  std::string_view format = view.format;
  // At most one leading mark is dropped. "<B" becomes "B" and passes; "B", with no mark, passes as
  // is; "b", "BB" and "<<B" fail.
  if (!format.empty() && std::string_view("<>=!@").find(format.front()) != std::string_view::npos) {
    format.remove_prefix(1);
  }
  return format == "B";
}

// The bytes of a buffer of unsigned bytes, copied whole in C order; nullopt
// for an object that exports no buffer or one of other items. A failed
// export is passed on.
PyResult<MaybeBytes> copy_byte_buffer(PyObject* obj) {
  // An object with no buffer interface gives nullopt without an export, leaving item-by-item
  // reading to the caller.
  if (!PyObject_CheckBuffer(obj)) return MaybeBytes();
  BufferView buffer;
  if (!buffer.take(obj)) return base::fail(PyError::fetch());
  const Py_buffer& view = buffer.get();
  // Items of another size or format give nullopt. The destructor of `buffer` releases the export
  // on this path as on all others.
  if (!holds_unsigned_bytes(view)) return MaybeBytes();
  // A C-contiguous buffer is copied with a single range construction over view.len bytes.
  if (PyBuffer_IsContiguous(&view, 'C') == 1) {
    const auto* data = static_cast<const std::uint8_t*>(view.buf);
    return MaybeBytes(std::in_place, data, data + view.len);
  }
  // Strides or suboffsets: gathered as bytes(obj) gathers them.
  MaybeBytes copy(std::in_place, static_cast<std::size_t>(view.len));
  // The destination has view.len bytes, exactly the size PyBuffer_ToContiguous is asked to fill.
  if (PyBuffer_ToContiguous(copy->data(), &view, view.len, 'C') < 0) return base::fail(PyError::fetch());
  return copy;
}

// The bytes of a `bytes`, a `bytearray` or a buffer of unsigned bytes;
// nullopt for every other object, which is read item by item.
PyResult<MaybeBytes> copy_whole(PyObject* obj) {
  // `bytes` and `bytearray` are read directly from their storage, without a buffer export.
  if (PyBytes_Check(obj)) {
    auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj));
    return MaybeBytes(std::in_place, data, data + PyBytes_GET_SIZE(obj));
  }
  if (PyByteArray_Check(obj)) {
    auto* data = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(obj));
    return MaybeBytes(std::in_place, data, data + PyByteArray_GET_SIZE(obj));
  }
  return copy_byte_buffer(obj);
}

}  // namespace

PyResult<std::vector<std::uint8_t>> extract_byte_sequence(PyObject* obj) {
  VORN_TRY(MaybeBytes whole, copy_whole(obj));
  // Whole-buffer readers win. Only nullopt falls through to the item reading, which also produces
  // the str and Sequence type errors.
  if (whole) return std::move(*whole);
  return extract_sequence<std::uint8_t>(obj, extract_byte_item);
}

PyResult<std::optional<std::vector<std::uint8_t>>> try_byte_sequence(PyObject* obj) {
  VORN_TRY(MaybeBytes whole, copy_whole(obj));
  if (whole) return whole;
  // Errors from copy_whole have already been passed on by VORN_TRY above; only the item reading's
  // failures are sorted here.
  PyResult<std::vector<std::uint8_t>> items = extract_sequence<std::uint8_t>(obj, extract_byte_item);
  if (items.ok()) return MaybeBytes(std::move(items).value());
  PyError error = std::move(items).error();
  // Only a raised exception outside Exception (KeyboardInterrupt and the like) is passed on. Any
  // other failure, including the OverflowError of an out-of-range item and the cast errors, gives
  // nullopt.
  if (error.kind() == ErrorKind::Raised && !error.is_exception()) return base::fail(std::move(error));
  return MaybeBytes();
}

PyResult<KeyBytesOrText> extract_key_bytes_or_text(PyObject* obj, std::string_view wrong_type_message) {
  VORN_TRY(std::optional<std::vector<std::uint8_t>> raw, try_byte_sequence(obj));
  // A byte sequence wins even when the value could also be read another way, so `text` stays empty
  // here.
  if (raw) return KeyBytesOrText{std::move(raw), {}};
  // A value that is neither a byte sequence nor a `str` gets the caller's message as a ValueError,
  // not a TypeError.
  if (!PyUnicode_Check(obj)) return base::fail(PyError::value(std::string(wrong_type_message)));
  VORN_TRY(std::string_view text, extract_text(obj));
  return KeyBytesOrText{std::nullopt, text};
}

PyResult<std::vector<std::uint8_t>> decode_hex_key_text(std::string_view text, std::string_view error_prefix) {
  auto decoded = encoding::decode_hex_optional_prefix(text);
  if (!decoded.ok()) return base::fail(PyError::value(std::string(error_prefix) + decoded.error().message()));
  return std::move(decoded).value();
}

PyResult<double> extract_f64(PyObject* obj) {
  double value = PyFloat_AsDouble(obj);
  // -1.0 is a real float value, so only the pending exception marks a failure.
  if (value == -1.0 && PyErr_Occurred()) return base::fail(PyError::fetch());
  return value;
}

PyResult<double> extract_coins(PyObject* obj) {
  double value = PyFloat_AsDouble(obj);
  // Any value other than -1.0, or -1.0 with no error pending, is returned as converted.
  if (value != -1.0 || !PyErr_Occurred()) return value;
  // An int beyond the range of binary64 is still a number of coins: it
  // converts to the infinity of its sign, which the amount rules saturate.
  if (PyLong_Check(obj) && PyErr_ExceptionMatches(PyExc_OverflowError)) {
    PyErr_Clear();
    PyRef zero = PyRef::steal(PyLong_FromLong(0));
    if (!zero) return base::fail(PyError::fetch());
    // The sign comes from comparing with 0. For example, -10**400 gives -HUGE_VAL and 10**400
    // gives HUGE_VAL.
    int negative = PyObject_RichCompareBool(obj, zero.get(), Py_LT);
    if (negative < 0) return base::fail(PyError::fetch());
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return base::fail(PyError::fetch());
}

PyResult<std::uint64_t> extract_u64(PyObject* obj) {
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) return base::fail(PyError::fetch());
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // PyLong_AsUnsignedLongLong signals an error with all bits set, which is also the valid value
  // 2**64-1, hence the PyErr_Occurred check.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    return base::fail(PyError::fetch());
  }
  return static_cast<std::uint64_t>(value);
}

PyResult<std::uint32_t> extract_u32(PyObject* obj) {
  VORN_TRY(std::uint64_t value, extract_u64(obj));
  // For example, 4294967295 passes while 4294967296 fails. Negatives were already refused by
  // extract_u64.
  if (value > UINT32_MAX) {
    return base::fail(PyError(ErrorKind::Overflow, "out of range integral type conversion attempted"));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace vorn::python
