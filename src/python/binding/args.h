// Matching a call's positional and keyword arguments against a method's
// parameters, and typed access to the matched arguments by parameter name.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "python/binding/from_python.h"
#include "python/binding/method_spec.h"
#include "python/binding/py_error.h"

namespace vorn::python {

// One matched argument: the borrowed object (null when an optional parameter
// was not given) and the parameter's name for error texts.
class Arg {
 public:
  Arg(PyObject* obj, std::string_view name) : obj_(obj), name_(name) {}

  PyObject* object() const { return obj_; }
  std::string_view name() const { return name_; }
  // Missing or None: what an optional parameter reads as absent.
  bool absent() const { return obj_ == nullptr || obj_ == Py_None; }

  // Typed extraction; a TypeError becomes "argument '{name}': {text}", other
  // errors (OverflowError) pass unchanged.
  PyResult<std::string_view> text() const { return named(extract_text(checked())); }
  PyResult<std::span<const std::uint8_t>> bytes_object() const {
    return named(extract_bytes_object(checked()));
  }
  PyResult<std::vector<std::uint8_t>> byte_sequence() const {
    return named(extract_byte_sequence(checked()));
  }
  PyResult<double> f64() const { return named(extract_f64(checked())); }
  PyResult<double> coins() const { return named(extract_coins(checked())); }
  PyResult<std::uint64_t> u64() const { return named(extract_u64(checked())); }
  PyResult<std::uint32_t> u32() const { return named(extract_u32(checked())); }

 private:
  PyObject* checked() const { return obj_ == nullptr ? Py_None : obj_; }
  template <class T>
  PyResult<T> named(PyResult<T> r) const {
    if (r.ok()) return r;
    return base::fail(std::move(r).error().for_argument(name_));
  }

  PyObject* obj_;
  std::string_view name_;
};

// The arguments of one call, one borrowed slot per parameter. The objects are
// owned by the caller for the duration of the call.
class Args {
 public:
  explicit Args(const Signature& sig) : sig_(&sig) {}

  // The argument of the named parameter. Asking for a name the method does
  // not have is a fault of the module, reported as a panic.
  PyResult<Arg> get(std::string_view name) const;
  // The argument of the parameter at `index` (see VORN_ARG).
  Arg at(std::size_t index) const { return Arg(slots_[index], sig_->params[index].name); }

 private:
  friend PyResult<Args> match_arguments(std::string_view, const Signature&, PyObject* const*,
                                        Py_ssize_t, PyObject*);
  const Signature* sig_;
  std::array<PyObject*, kMaxParams> slots_{};
};

// Matches fast-call arguments (positional `args[0..nargs)`, then the values
// of the keyword names in the tuple `kwnames`) to the parameters of `sig`.
// Failures are the TypeErrors Python itself uses, each starting with
// "{class_name}.{method}()".
PyResult<Args> match_arguments(std::string_view class_name, const Signature& sig, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames);

}  // namespace vorn::python

// The argument of parameter `param` of method `method` of class binding
// `Cls`, its position found at compile time: a misspelt name does not build.
#define VORN_ARG(Cls, args, method, param) \
  (args).at(std::integral_constant<std::size_t,  \
                                   ::vorn::python::param_index(Cls::kSpec, #method, #param)>::value)
