// The Python class Keypair (binding class PyKeypair): one SDK key pair per
// instance, built by the four static constructors and never changed.
#pragma once

#include <Python.h>

#include "python/keypair_table.h"
#include "sdk/keypair.h"

namespace vorn::python {

struct KeypairClass {
  using Payload = sdk::Keypair;
  static constexpr const ClassSpec& kSpec = kKeypairClass;
  // Created on first use and kept for the life of the process.
  static PyTypeObject* type();
};

}  // namespace vorn::python
