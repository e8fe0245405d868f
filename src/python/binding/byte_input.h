// Byte arguments of asynchronous calls: a large `bytes` object is held for
// the operation and read in place, anything else is copied at the call as
// extract_byte_sequence reads it.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "python/binding/py_error.h"

namespace vorn::python {

// Bytes an operation reads: a view of a `bytes` object that the operation
// holds (HeldReferences), or a copy of its own. Copying a view copies the
// view only; the body may read it without the interpreter.
class ByteInput {
 public:
  ByteInput() = default;
  explicit ByteInput(std::vector<std::uint8_t> copy) : copy_(std::move(copy)) {}
  static ByteInput held(std::span<const std::uint8_t> view) {
    ByteInput input;
    input.held_ = view;
    return input;
  }

  std::span<const std::uint8_t> view() const { return held_ ? *held_ : std::span<const std::uint8_t>(copy_); }
  std::size_t size() const { return view().size(); }
  bool is_held() const { return held_.has_value(); }
  // The bytes as a vector: the copy itself, moved, or a copy of the view.
  std::vector<std::uint8_t> into_vector() && {
    if (!held_) return std::move(copy_);
    return std::vector<std::uint8_t>(held_->begin(), held_->end());
  }

 private:
  std::optional<std::span<const std::uint8_t>> held_;
  std::vector<std::uint8_t> copy_;
};

// A `bytes` object (or subclass) only, other types refused as
// extract_bytes_object does: held when it has kInlineStartInputLimit bytes
// or more and a call's arguments are being read (HoldingScope), else copied.
PyResult<ByteInput> extract_bytes_input(PyObject* obj);

// A byte sequence as extract_byte_sequence reads it: a `bytes` object as
// extract_bytes_input, anything else (which may change under the operation)
// copied; what is copied counts in the call's input size.
PyResult<ByteInput> extract_byte_input(PyObject* obj);

// extract_byte_input of a value that may be something else: nullopt when it
// is no byte sequence (as try_byte_sequence).
PyResult<std::optional<ByteInput>> try_byte_input(PyObject* obj);

}  // namespace vorn::python
