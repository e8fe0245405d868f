// The parameter classes of the client's own arguments (addresses, object ids,
// object references, amounts in whole coins) over the generic ones of
// binding/argument_readers.h, which this header brings along: every
// VornClient method reads its arguments through these classes, as
// read<P>(VORN_CLIENT_ARG(...)).
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "python/binding/argument_readers.h"
#include "python/client/error_texts.h"
#include "python/client/field_extraction.h"
#include "python/client/text_parsers.h"
#include "types/identifiers.h"
#include "types/object.h"

namespace vorn::python {

// A str parsed by `Parse` (ValueError with the parser's text).
template <class V, PyResult<V> (*Parse)(std::string_view)>
struct ParsedText : ArgumentOf<ParsedText<V, Parse>> {
  using Extracted = std::string;
  using Value = V;
  static constexpr ConversionPass kPass = ConversionPass::Parse;
  static PyResult<Extracted> extract_object(PyObject* obj) { return TextParam::extract_object(obj); }
  static PyResult<Value> convert(Extracted text) { return Parse(text); }
};

// An account address: a str, parse_address.
using AddressParam = ParsedText<types::VornAddress, &parse_address>;
// An object id: a str, ObjectID::from_str (parse_object_id).
using ObjectIdParam = ParsedText<types::ObjectID, &parse_object_id>;

// An object reference: any object (None too), read by parse_object_ref.
struct ObjectRefParam : ArgumentOf<ObjectRefParam> {
  using Extracted = PyRef;
  using Value = types::ObjectRef;
  static constexpr ConversionPass kPass = ConversionPass::Parse;
  static PyResult<Extracted> extract_object(PyObject* obj) { return PyRef::borrow(obj); }
  static PyResult<Value> convert(Extracted obj);
};

// An amount in whole coins given to a signing method, in shannons: rounded to
// the nearest shannon as to_shannons rounds (8.2 gives 8200000000). NaN,
// a negative amount (-0.0 is 0), an infinite one or one of 2^64 shannons or
// more: ValueError kInvalidCoinAmountText.
PyResult<std::uint64_t> shannons_from_coin_amount(double coins);

// An amount in whole coins: a float (or anything Python converts to one; an
// int too large for a float is OverflowError), in shannons.
struct CoinAmountParam : ArgumentOf<CoinAmountParam> {
  using Extracted = double;
  using Value = std::uint64_t;
  static constexpr ConversionPass kPass = ConversionPass::Amount;
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_f64(obj); }
  static PyResult<Value> convert(Extracted coins) { return shannons_from_coin_amount(coins); }
};

// A float (or anything convertible) rounded to 32 bits (extract_f32).
struct F32Param : PlainArgument<F32Param, float> {
  static PyResult<Extracted> extract_object(PyObject* obj) { return extract_f32(obj); }
};

using AddressListParam = ListOf<AddressParam>;
using ObjectIdListParam = ListOf<ObjectIdParam>;
using ObjectRefListParam = ListOf<ObjectRefParam>;
using U64ListParam = ListOf<U64Param>;
using CoinAmountListParam = ListOf<CoinAmountParam>;
// A sequence of floats rounded to 32 bits (an embedding).
using F32ListParam = ListOf<F32Param>;

}  // namespace vorn::python
