// Matching a call's positional and keyword arguments against a method's
// parameters, and access to the matched arguments by parameter name, its
// position found at compile time. Arguments are read by parameter classes
// (argument_readers.h): read<P>(VORN_ARG(...)).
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

 private:
  PyObject* obj_;
  std::string_view name_;
};

// The arguments of one call, one borrowed slot per parameter. The objects are
// owned by the caller for the duration of the call.
class Args {
 public:
  explicit Args(const Signature& sig) : sig_(&sig) {}

  // The argument of the parameter at `index` (see VORN_ARG).
  Arg at(std::size_t index) const { return Arg(slots_[index], sig_->params[index].name); }

  // How much input the arguments carry, counted up to `enough` and no
  // further: the sizes of bytes, bytearray and str arguments, and of those
  // among the items of list and tuple arguments, with one per item.
  std::size_t input_size(std::size_t enough) const;

 private:
  friend PyResult<Args> match_arguments(std::string_view, const Signature&, PyObject* const*, Py_ssize_t, PyObject*);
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

// The argument of parameter `param` of method `method` of the class whose
// table is `spec` (a ClassSpec), its position found at compile time: a
// misspelt name does not build.
#define VORN_SPEC_ARG(spec, args, method, param) \
  (args).at(std::integral_constant<std::size_t, ::vorn::python::param_index(spec, #method, #param)>::value)

// The same for class binding `Cls` (its table is Cls::kSpec).
#define VORN_ARG(Cls, args, method, param) VORN_SPEC_ARG(Cls::kSpec, args, method, param)

// The argument of parameter `param` of the constructor of class binding `Cls`.
#define VORN_CONSTRUCTOR_ARG(Cls, args, param) \
  (args).at(std::integral_constant<std::size_t, ::vorn::python::constructor_param_index(Cls::kSpec, #param)>::value)
