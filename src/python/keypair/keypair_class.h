// The Python class Keypair (binding class KeypairClass): one SDK key pair per
// instance, built by the four static constructors and never changed.
#pragma once

#include <Python.h>

#include "python/keypair/keypair_table.h"
#include "sdk/keypair.h"

namespace vorn::python {

struct KeypairClass {
  using Payload = sdk::Keypair;
  static constexpr const ClassSpec& kSpec = kKeypairClass;
  // Creates the type object at the module's first execution; later calls find
  // it made. False with an exception set when it cannot be created.
  static bool make_type();
  // The type object, kept for the life of the process; null before make_type().
  static PyTypeObject* type();
};

}  // namespace vorn::python

// The argument of parameter `param` of Keypair method `method`.
#define VORN_KEYPAIR_ARG(args, method, param) VORN_ARG(::vorn::python::KeypairClass, args, method, param)
