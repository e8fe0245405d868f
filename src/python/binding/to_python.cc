#include "python/binding/to_python.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "python/binding/created_once.h"

namespace vorn::python {
namespace {

// A failure while writing a value: RuntimeError with the interpreter's text.
// Only an exception outside Exception (never raised by these allocations in
// practice) passes on as it is.
PyError writer_failure() {
  PyError error = PyError::fetch();
  if (!error.is_exception()) return error;
  return PyError::runtime(error.message());
}

// Bounds the native recursion on deeply nested values with the interpreter's
// own recursion limit (RecursionError).
class RecursionGuard {
 public:
  RecursionGuard() : entered_(Py_EnterRecursiveCall(" while converting a result") == 0) {}
  ~RecursionGuard() {
    if (entered_) Py_LeaveRecursiveCall();
  }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

PyResult<PyRef> new_unsigned_128(types::u128 value) {
  auto low = static_cast<unsigned long long>(value);
  auto high = static_cast<unsigned long long>(value >> 64);
  PyRef low_obj = PyRef::steal(PyLong_FromUnsignedLongLong(low));
  if (!low_obj) return base::fail(writer_failure());
  if (high == 0) return low_obj;
  PyRef high_obj = PyRef::steal(PyLong_FromUnsignedLongLong(high));
  PyRef shift = PyRef::steal(PyLong_FromLong(64));
  if (!high_obj || !shift) return base::fail(writer_failure());
  PyRef shifted = PyRef::steal(PyNumber_Lshift(high_obj.get(), shift.get()));
  if (!shifted) return base::fail(writer_failure());
  PyRef joined = PyRef::steal(PyNumber_Or(shifted.get(), low_obj.get()));
  if (!joined) return base::fail(writer_failure());
  return joined;
}

PyResult<PyRef> new_signed_128(types::i128 value) {
  if (value >= 0) return new_unsigned_128(static_cast<types::u128>(value));
  // The magnitude in unsigned arithmetic, which also holds the most negative value.
  VORN_TRY(PyRef magnitude, new_unsigned_128(types::u128{0} - static_cast<types::u128>(value)));
  PyRef negated = PyRef::steal(PyNumber_Negative(magnitude.get()));
  if (!negated) return base::fail(writer_failure());
  return negated;
}

PyResult<PyRef> checked(PyObject* created) {
  if (created == nullptr) return base::fail(writer_failure());
  return PyRef::steal(created);
}

PyResult<PyRef> new_namespace(PyObject* entries) {
  VORN_TRY(PyObject* namespace_type, simple_namespace_type());
  PyRef made = PyRef::steal(PyObject_VectorcallDict(namespace_type, nullptr, 0, entries));
  if (!made) return base::fail(PyError::fetch());
  return made;
}

bool has_only_text_keys(const types::Map& map) {
  for (const auto& entry : map.entries) {
    if (!std::holds_alternative<std::string>(entry.first)) return false;
  }
  return true;
}

// How a mapping of the tree becomes Python: always a dict, or a namespace
// when all its keys are text (the namespace rule). Inside a tuple the rule no
// longer applies, as dict_to_ns leaves tuples alone.
enum class MapForm { Dict, NamespaceRule };

PyResult<PyRef> convert(const types::Value& value, MapForm form, LockSlices* slices);

// The work of making a value's own object, for LockSlices: text and bytes
// count with their size.
std::size_t units_of(const types::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value.v)) return LockSlices::units_of_bytes(text->size());
  if (const auto* bytes = std::get_if<types::Bytes>(&value.v)) return LockSlices::units_of_bytes(bytes->data.size());
  return 1;
}

// Between two items of a container: a chance to give the interpreter lock up.
void item_made(LockSlices* slices, const types::Value& item) {
  if (slices != nullptr) slices->step(units_of(item));
}

PyResult<PyRef> convert_map(const types::Map& map, MapForm form, LockSlices* slices) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return base::fail(writer_failure());
  for (const auto& [key, item] : map.entries) {
    PyRef key_obj;
    if (const auto* text = std::get_if<std::string>(&key)) {
      VORN_TRY(key_obj, checked(PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), nullptr)));
    } else {
      VORN_TRY(key_obj, checked(PyLong_FromUnsignedLongLong(std::get<std::uint64_t>(key))));
    }
    VORN_TRY(PyRef item_obj, convert(item, form, slices));
    if (PyDict_SetItem(dict.get(), key_obj.get(), item_obj.get()) < 0) return base::fail(writer_failure());
    item_made(slices, item);
  }
  if (form == MapForm::NamespaceRule && has_only_text_keys(map)) return new_namespace(dict.get());
  return dict;
}

PyResult<PyRef> convert_items(const std::vector<types::Value>& items, MapForm form, bool as_tuple, LockSlices* slices) {
  auto size = static_cast<Py_ssize_t>(items.size());
  PyRef out = PyRef::steal(as_tuple ? PyTuple_New(size) : PyList_New(size));
  if (!out) return base::fail(writer_failure());
  // While its items are unset, the container stays out of the collector's
  // lists: when the lock is handed over, another thread's gc.get_objects()
  // must not find it (reading an unset item would crash). Tracked again
  // once full; a container dropped on a failure is untracked anyway.
  const bool hidden = slices != nullptr && size != 0;
  if (hidden) PyObject_GC_UnTrack(out.get());
  for (Py_ssize_t i = 0; i < size; ++i) {
    const types::Value& value = items[static_cast<std::size_t>(i)];
    VORN_TRY(PyRef item, convert(value, form, slices));
    // Both setters steal the reference into the fresh container.
    if (as_tuple) {
      PyTuple_SET_ITEM(out.get(), i, item.release());
    } else {
      PyList_SET_ITEM(out.get(), i, item.release());
    }
    item_made(slices, value);
  }
  if (hidden) PyObject_GC_Track(out.get());
  return out;
}

PyResult<PyRef> convert(const types::Value& value, MapForm form, LockSlices* slices) {
  RecursionGuard guard;
  if (!guard.entered()) return base::fail(PyError::fetch());
  return std::visit(
      [&](const auto& v) -> PyResult<PyRef> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, types::None>) {
          return PyRef::borrow(Py_None);
        } else if constexpr (std::is_same_v<T, bool>) {
          return PyRef::borrow(v ? Py_True : Py_False);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return checked(PyLong_FromLongLong(v));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return checked(PyLong_FromUnsignedLongLong(v));
        } else if constexpr (std::is_same_v<T, types::i128>) {
          return new_signed_128(v);
        } else if constexpr (std::is_same_v<T, types::u128>) {
          return new_unsigned_128(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return checked(PyFloat_FromDouble(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return checked(PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), nullptr));
        } else if constexpr (std::is_same_v<T, types::Bytes>) {
          return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data.data()),
                                                   static_cast<Py_ssize_t>(v.data.size())));
        } else if constexpr (std::is_same_v<T, types::List>) {
          return convert_items(v.items, form, false, slices);
        } else if constexpr (std::is_same_v<T, types::Tuple>) {
          return convert_items(v.items, MapForm::Dict, true, slices);
        } else {
          static_assert(std::is_same_v<T, types::Map>);
          return convert_map(v, form, slices);
        }
      },
      value.v);
}

// The items of a dict taken out first, so that converting them (which may run
// a key's own hashing code) cannot invalidate the iteration.
PyResult<PyRef> dict_items(PyObject* dict) {
  PyRef items = PyRef::steal(PyDict_Items(dict));
  if (!items) return base::fail(PyError::fetch());
  return items;
}

}  // namespace

PyResult<PyObject*> simple_namespace_type() {
  static CreatedOnce<PyObject> namespace_type;
  bool made = namespace_type.make([]() -> PyObject* {
    PyRef module = PyRef::steal(PyImport_ImportModule("types"));
    return module ? PyObject_GetAttrString(module.get(), "SimpleNamespace") : nullptr;
  });
  if (!made) return base::fail(PyError::fetch());
  return namespace_type.get();
}

PyResult<PyRef> value_to_python(const types::Value& value) { return convert(value, MapForm::Dict, nullptr); }

PyResult<PyRef> result_to_python(const types::Value& value, LockSlices* slices) {
  return convert(value, MapForm::NamespaceRule, slices);
}

PyResult<PyRef> dict_to_ns(PyObject* value) {
  RecursionGuard guard;
  if (!guard.entered()) return base::fail(PyError::fetch());
  if (PyDict_Check(value)) {
    VORN_TRY(PyRef items, dict_items(value));
    PyRef converted = PyRef::steal(PyDict_New());
    if (!converted) return base::fail(PyError::fetch());
    bool text_keys = true;
    Py_ssize_t count = PyList_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* pair = PyList_GET_ITEM(items.get(), i);
      PyObject* key = PyTuple_GET_ITEM(pair, 0);
      if (!PyUnicode_Check(key)) text_keys = false;
      VORN_TRY(PyRef item, dict_to_ns(PyTuple_GET_ITEM(pair, 1)));
      if (PyDict_SetItem(converted.get(), key, item.get()) < 0) return base::fail(PyError::fetch());
    }
    if (text_keys) return new_namespace(converted.get());
    return converted;
  }
  if (PyList_Check(value)) {
    // A copy first: converting an item must not see the list change under it.
    PyRef items = PyRef::steal(PyList_GetSlice(value, 0, PY_SSIZE_T_MAX));
    if (!items) return base::fail(PyError::fetch());
    Py_ssize_t count = PyList_GET_SIZE(items.get());
    PyRef converted = PyRef::steal(PyList_New(count));
    if (!converted) return base::fail(PyError::fetch());
    for (Py_ssize_t i = 0; i < count; ++i) {
      VORN_TRY(PyRef item, dict_to_ns(PyList_GET_ITEM(items.get(), i)));
      PyList_SET_ITEM(converted.get(), i, item.release());
    }
    return converted;
  }
  return PyRef::borrow(value);
}

PyResult<PyRef> text_to_python(std::string_view text) {
  PyRef obj = PyRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!obj) return base::fail(PyError::fetch());
  return obj;
}

PyResult<PyRef> bytes_to_python(std::span<const std::uint8_t> data) {
  PyRef obj = PyRef::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<Py_ssize_t>(data.size())));
  if (!obj) return base::fail(PyError::fetch());
  return obj;
}

PyResult<PyRef> u64_to_python(std::uint64_t value) {
  PyRef obj = PyRef::steal(PyLong_FromUnsignedLongLong(value));
  if (!obj) return base::fail(PyError::fetch());
  return obj;
}

PyResult<PyRef> f64_to_python(double value) {
  PyRef obj = PyRef::steal(PyFloat_FromDouble(value));
  if (!obj) return base::fail(PyError::fetch());
  return obj;
}

}  // namespace vorn::python
