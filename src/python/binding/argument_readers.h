// Parameter classes: the one way an argument is read. A parameter class says
// how one argument is taken from Python and turned into a native value:
//   using Extracted = ...;  what extraction keeps (may refer to Python objects)
//   using Value = ...;      what conversion makes
//   static constexpr ConversionPass kPass;
//   static PyResult<Extracted> extract(const Arg&);  TypeError / OverflowError
//   static PyResult<Value> convert(Extracted);       ValueError (and the errors
//                                                     of a reference's fields)
// read<P>(arg) does both at once. Methods that must raise every extraction
// error before any conversion error (the transaction forms) call the two
// steps themselves: conversions of the Parse pass first, in parameter order,
// then those of the Amount pass.
//
// The classes of single values derive from ArgumentOf and give
// `extract_object(PyObject*)`, which also serves as the item reader of ListOf.
// The classes here know nothing of the module's classes; those of the
// client's own texts (addresses, ids, references) are in
// client/client_argument_readers.h.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "python/binding/args.h"
#include "python/binding/byte_input.h"
#include "python/binding/from_python.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"

namespace vorn::python {

enum class ConversionPass { Parse, Amount };

// extract() of a single-value class: its extract_object() on the argument (a
// missing argument reads as None), a TypeError naming the argument.
template <class Self>
struct ArgumentOf {
  static auto extract(const Arg& arg) {
    auto value = Self::extract_object(arg.object() == nullptr ? Py_None : arg.object());
    if (!value.ok()) return decltype(value)(base::fail(std::move(value).error().for_argument(arg.name())));
    return value;
  }
};

// A single-value class whose conversion keeps the extracted value.
template <class Self, class T>
struct PlainArgument : ArgumentOf<Self> {
  using Extracted = T;
  using Value = T;
  static constexpr ConversionPass kPass = ConversionPass::Parse;
  static PyResult<Value> convert(Extracted value) { return value; }
};

// No parameter in this form (the value is chosen in the body).
struct NoParameter {
  using Extracted = std::monostate;
  using Value = std::monostate;
  static constexpr ConversionPass kPass = ConversionPass::Parse;
  static PyResult<Extracted> extract(const Arg&) { return Extracted{}; }
  static PyResult<Value> convert(Extracted) { return Value{}; }
};

// Any object (None too), borrowed: valid while the call's arguments live.
struct ObjectParam : PlainArgument<ObjectParam, PyObject*> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return obj; }
};

// Any object, which must be a sequence (never a str); borrowed. Its items are
// read later by the method.
struct SequenceObjectParam : PlainArgument<SequenceObjectParam, PyObject*> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return checked_sequence(obj); }
};

// A str, copied.
struct TextParam : PlainArgument<TextParam, std::string> {
  static PyResult<Extracted> extract_object(PyObject* obj) {
    VORN_TRY(std::string_view text, extract_text(obj));
    return std::string(text);
  }
};

// A str as UTF-8, viewed in place: valid while the call's arguments live; no
// copy is made (for secrets, which are then never left in memory unwiped).
struct TextViewParam : PlainArgument<TextViewParam, std::string_view> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_text(obj); }
};

// A `bytes` object only, viewed in place: `bytes` never changes, so the view
// may be read without the interpreter lock while the call's arguments live.
struct BytesParam : PlainArgument<BytesParam, std::span<const std::uint8_t>> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_bytes_object(obj); }
};

// Bytes of an asynchronous call, read as extract_byte_sequence reads a byte
// sequence; a large `bytes` object held, everything else copied
// (byte_input.h).
struct ByteInputParam : PlainArgument<ByteInputParam, ByteInput> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_byte_input(obj); }
};

// Content of an asynchronous call: a `bytes` object only, held when large,
// else copied (byte_input.h).
struct BytesInputParam : PlainArgument<BytesInputParam, ByteInput> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_bytes_input(obj); }
};

// An unsigned 64-bit integer (an int or an object with __index__).
struct U64Param : PlainArgument<U64Param, std::uint64_t> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_u64(obj); }
};

// An unsigned 32-bit integer, as U64Param; OverflowError above 2^32 - 1.
struct U32Param : PlainArgument<U32Param, std::uint32_t> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_u32(obj); }
};

// A binary64 float from a float or anything convertible to one.
struct F64Param : PlainArgument<F64Param, double> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_f64(obj); }
};

// A number of whole coins as binary64: as F64Param, except that an int too
// large for a binary64 gives the infinity of its sign.
struct WholeCoinsParam : PlainArgument<WholeCoinsParam, double> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_coins(obj); }
};

// A sequence (a list, a tuple or another Sequence, never a str) of values of
// a single-value class, read and converted item by item in order; the first
// failing item's error is returned without its position.
template <class Item>
struct ListOf : ArgumentOf<ListOf<Item>> {
  using Extracted = std::vector<typename Item::Extracted>;
  using Value = std::vector<typename Item::Value>;
  static constexpr ConversionPass kPass = Item::kPass;
  static PyResult<Extracted> extract_object(PyObject* obj) {
    return extract_sequence<typename Item::Extracted>(obj, &Item::extract_object);
  }
  static PyResult<Value> convert(Extracted items) {
    Value out;
    out.reserve(items.size());
    for (auto& item : items) {
      VORN_TRY(typename Item::Value value, Item::convert(std::move(item)));
      out.push_back(std::move(value));
    }
    return out;
  }
};

// A parameter that may be absent (and then converts to absent): when it is
// omitted, and when None is given too if `kNoneIsAbsent`; Param reads the rest.
template <class Param, bool kNoneIsAbsent>
struct MaybeAbsent {
  using Extracted = std::optional<typename Param::Extracted>;
  using Value = std::optional<typename Param::Value>;
  static constexpr ConversionPass kPass = Param::kPass;
  static PyResult<Extracted> extract(const Arg& arg) {
    if (kNoneIsAbsent ? arg.absent() : arg.object() == nullptr) return Extracted();
    VORN_TRY(typename Param::Extracted value, Param::extract(arg));
    return Extracted(std::move(value));
  }
  static PyResult<Value> convert(Extracted extracted) {
    if (!extracted) return Value();
    VORN_TRY(typename Param::Value value, Param::convert(std::move(*extracted)));
    return Value(std::move(value));
  }
};

// An optional parameter: omitted or None is absent.
template <class Param>
struct Optional : MaybeAbsent<Param, true> {};

// A parameter whose omission alone is absent: None given is read by Param
// (and refused by most).
template <class Param>
struct IfGiven : MaybeAbsent<Param, false> {};

// The argument read by parameter class P: extracted, then converted.
template <class P>
PyResult<typename P::Value> read(const Arg& arg) {
  VORN_TRY(typename P::Extracted extracted, P::extract(arg));
  return P::convert(std::move(extracted));
}

}  // namespace vorn::python
