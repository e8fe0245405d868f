/*
 * Turns a Python byte argument into a ByteInput: either a view of a `bytes` object that the
 * current HoldingScope keeps alive, or a vector copy. A `bytes` object goes through
 * held_or_copied; any other value is copied by the from_python readers and then counted. Whenever
 * a scope is active, every path adds the byte count to that scope.
 */
#include "python/binding/byte_input.h"

#include "python/binding/bridge.h"
#include "python/binding/from_python.h"
#include "python/binding/held_references.h"

namespace vorn::python {
namespace {

// A copy, counted as read by the current call.
ByteInput counted_copy(std::vector<std::uint8_t> copy) {
  if (HoldingScope* scope = HoldingScope::current()) scope->count(copy.size());
  return ByteInput(std::move(copy));
}

// `obj` is a bytes object.
ByteInput held_or_copied(PyObject* obj) {
  std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj)),
                                     static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
  HoldingScope* scope = HoldingScope::current();
  // A view needs a scope that holds `obj` for the operation. With no scope, or when the object is
  // smaller than kInlineStartInputLimit, the bytes are copied instead.
  if (scope == nullptr || view.size() < kInlineStartInputLimit) {
    return counted_copy(std::vector<std::uint8_t>(view.begin(), view.end()));
  }
  // Holding `obj` keeps the viewed storage valid after this call returns, so the view may outlive
  // the argument reading.
  scope->hold(obj);
  scope->count(view.size());
  return ByteInput::held(view);
}

}  // namespace

PyResult<ByteInput> extract_bytes_input(PyObject* obj) {
  if (!PyBytes_Check(obj)) return base::fail(cast_error(obj, "bytes"));
  return held_or_copied(obj);
}

PyResult<ByteInput> extract_byte_input(PyObject* obj) {
  if (PyBytes_Check(obj)) return held_or_copied(obj);
  VORN_TRY(std::vector<std::uint8_t> copy, extract_byte_sequence(obj));
  return counted_copy(std::move(copy));
}

PyResult<std::optional<ByteInput>> try_byte_input(PyObject* obj) {
  if (PyBytes_Check(obj)) return std::optional<ByteInput>(held_or_copied(obj));
  VORN_TRY(std::optional<std::vector<std::uint8_t>> copy, try_byte_sequence(obj));
  // Not a byte sequence: nullopt is passed on and nothing is counted.
  if (!copy) return std::optional<ByteInput>();
  return std::optional<ByteInput>(counted_copy(std::move(*copy)));
}

}  // namespace vorn::python
