// Native values to Python objects (the other way: from_python.h): the one
// step from a readable value tree (types::Value, built without the
// interpreter) to Python objects, the namespace rule that record results
// follow, and single texts, byte strings and numbers. Everything here needs
// the interpreter attached.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "python/binding/lock_slices.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"
#include "types/value.h"

namespace vorn::python {

// types.SimpleNamespace, looked up at its first use (never at import) and kept
// for the life of the process. Borrowed; null with the lookup's error.
PyResult<PyObject*> simple_namespace_type();

// The plain Python form of a value tree: None, bool, int (64- and 128-bit
// integers alike), float, str, bytes, list, tuple, and a dict for a mapping
// (text or integer keys, in the tree's order). A value Python cannot hold (a
// text that is not UTF-8) or a failed allocation is a RuntimeError with its
// text.
PyResult<PyRef> value_to_python(const types::Value& value);

// The namespace rule, applied recursively: a dict (or dict subclass) whose
// keys are all str (or str subclasses), the empty dict included, becomes a
// types.SimpleNamespace with those keys in the same order; a dict with any
// other key stays a (new) dict; a list becomes a new list; both with their
// values converted. Anything else, tuples and what they hold included, is
// returned unchanged (the same object). Errors pass on unchanged.
PyResult<PyRef> dict_to_ns(PyObject* value);

// A result as Python sees it: value_to_python followed by dict_to_ns, in one
// pass. With `slices`, the interpreter lock may be handed over between two
// items of a container (never inside one object): the objects made so far
// are reachable only from the calling thread meanwhile.
PyResult<PyRef> result_to_python(const types::Value& value, LockSlices* slices = nullptr);

// New Python objects for results.
PyResult<PyRef> text_to_python(std::string_view text);
PyResult<PyRef> bytes_to_python(std::span<const std::uint8_t> data);
PyResult<PyRef> u64_to_python(std::uint64_t value);
PyResult<PyRef> f64_to_python(double value);

}  // namespace vorn::python
