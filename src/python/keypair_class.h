// The Python class Keypair (binding class PyKeypair).
#pragma once

#include <Python.h>

#include "python/keypair_table.h"

namespace vorn::python {

// The SDK key pair arrives with the key layers; until then the class has no
// instances and no methods.
struct KeypairState {};

struct KeypairClass {
  using Payload = KeypairState;
  static constexpr const ClassSpec& kSpec = kKeypairClass;
  // Created on first use and kept for the life of the process.
  static PyTypeObject* type();
};

}  // namespace vorn::python
