// Conversions of single Python values into native values (the other way:
// to_python.h). Type mismatches are
// TypeErrors; the caller names the argument (PyError::for_argument).
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/py_compat.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"

namespace vorn::python {

// The qualified name of the object's type, as Python shows it ("int", "Keypair").
std::string type_name(PyObject* obj);

// TypeError "'{type of obj}' object cannot be converted to '{target}'".
PyError cast_error(PyObject* obj, std::string_view target);

// A `str` as UTF-8, viewed in place: valid while `obj` lives.
PyResult<std::string_view> extract_text(PyObject* obj);

// A `bytes` object only (bytearray and everything else refused), viewed in
// place: `bytes` never changes, so the view may be read without the
// interpreter lock while `obj` lives.
PyResult<std::span<const std::uint8_t>> extract_bytes_object(PyObject* obj);

// Whether `obj` is a sequence: a list, a tuple, or an instance of
// collections.abc.Sequence (imported at the first use that needs it). A
// mapping is never one, nor is a class that merely has __getitem__. Fails
// only when the instance check itself raises.
PyResult<bool> is_sequence(PyObject* obj);

// The TypeError text of a `str` given where a sequence is read.
inline constexpr std::string_view kStrAsSequenceText = "Can't extract 'str' as a sequence";

// `obj` when it is a sequence (is_sequence) other than `str`: TypeError
// kStrAsSequenceText for a `str`, the cast error to 'Sequence' otherwise.
inline PyResult<PyObject*> checked_sequence(PyObject* obj) {
  if (PyUnicode_Check(obj)) return base::fail(PyError::type(std::string(kStrAsSequenceText)));
  VORN_TRY(bool sequence, is_sequence(obj));
  if (!sequence) return base::fail(cast_error(obj, "Sequence"));
  return obj;
}

// The items of a sequence (is_sequence) other than `str`, each converted by
// `convert_item` (PyObject* -> PyResult<T>), in order; the first failure is
// returned as is.
template <class T, class ConvertItem>
PyResult<std::vector<T>> extract_sequence(PyObject* obj, ConvertItem convert_item) {
  VORN_CHECK(checked_sequence(obj));
  std::vector<T> out;
  Py_ssize_t hint = PySequence_Size(obj);
  if (hint < 0) {
    // Only a capacity hint: an Exception is dropped, KeyboardInterrupt and
    // the like pass on.
    PyError error = PyError::fetch();
    if (!error.is_exception()) return base::fail(std::move(error));
  } else {
    // The length a sequence reports may be anything; the vector grows as the
    // items come, so the hint reserves a bounded amount.
    constexpr Py_ssize_t kMostReserved = 4096;
    out.reserve(static_cast<std::size_t>(std::min(hint, kMostReserved)));
  }
  PyRef iter = PyRef::steal(PyObject_GetIter(obj));
  if (!iter) return base::fail(PyError::fetch());
  for (;;) {
    PyObject* raw = nullptr;
    int status = compat::iter_next_item(iter.get(), &raw);
    if (status < 0) return base::fail(PyError::fetch());
    if (status == 0) break;
    PyRef item = PyRef::steal(raw);
    VORN_TRY(T value, convert_item(item.get()));
    out.push_back(std::move(value));
  }
  return out;
}

// A byte sequence. Every byte argument other than those that take `bytes`
// only (extract_bytes_object) is read by this rule, stated here alone:
// - `bytes` and `bytearray`: their bytes.
// - An object exporting a buffer of unsigned bytes: its bytes in C order,
//   copied whole, as memoryview(obj).tobytes() gives them (and bytes(obj),
//   except for an object that is also an integer: of a numpy uint8 scalar,
//   bytes(obj) makes that many zero bytes). Unsigned bytes are items of one
//   byte whose format is "B", alone or after one mark of byte order or
//   alignment ('<', '>', '=', '!', '@'), or not given (which means "B"):
//   a memoryview of bytes, an array('B'), an mmap, a ctypes c_ubyte array
//   ("<B"), a uint8 array. Any shape (a 0-D buffer gives its one byte) and
//   any strides or suboffsets; a C-contiguous buffer is one memcpy, others
//   are gathered by PyBuffer_ToContiguous as bytearray(obj) gathers them
//   (3.5 to 22.6 ms per MiB by layout, bench/byte_arguments.py). An
//   export that fails passes its error on as it is (a closed mmap's
//   ValueError, a released memoryview's).
// - Any other sequence (is_sequence): item by item, each an integer 0 to 255
//   (OverflowError otherwise). A buffer of other items (formats 'b', 'c',
//   'H', ...) is read so when it is a sequence (a memoryview, an array), as
//   its items are, and refused below when not (a ctypes c_byte array, a
//   numpy int8 array).
// - A `str`: TypeError kStrAsSequenceText; anything else: the cast error to
//   'Sequence' (checked_sequence).
PyResult<std::vector<std::uint8_t>> extract_byte_sequence(PyObject* obj);

// The byte-sequence form of a value that may also be given another way (a
// key as bytes or as text): nullopt when its item-by-item reading fails with
// an Exception. A failed buffer export, and any exception outside Exception
// (KeyboardInterrupt, ...), is passed on.
PyResult<std::optional<std::vector<std::uint8_t>>> try_byte_sequence(PyObject* obj);

// A key given either as a byte sequence or as text: `bytes` when it is a
// byte sequence (try_byte_sequence), else `text`, a `str` viewed in place
// (valid while `obj` lives). Any other value: ValueError `wrong_type_message`.
struct KeyBytesOrText {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string_view text;
};
PyResult<KeyBytesOrText> extract_key_bytes_or_text(PyObject* obj, std::string_view wrong_type_message);

// Hex text with an optional "0x" as bytes; malformed text is a ValueError
// "{error_prefix}{the hex decoder's message}".
PyResult<std::vector<std::uint8_t>> decode_hex_key_text(std::string_view text, std::string_view error_prefix);

// A binary64 float from a float or anything convertible to one.
PyResult<double> extract_f64(PyObject* obj);

// A number of whole coins: as extract_f64, except that an int too large
// for a binary64 gives the infinity of its sign instead of OverflowError.
PyResult<double> extract_coins(PyObject* obj);

// An unsigned 64-bit integer from an int (or an object with __index__);
// OverflowError for a negative or too large value.
PyResult<std::uint64_t> extract_u64(PyObject* obj);

// An unsigned 32-bit integer, as extract_u64; OverflowError "out of range
// integral type conversion attempted" above 4,294,967,295.
PyResult<std::uint32_t> extract_u32(PyObject* obj);

}  // namespace vorn::python
