// The Python class VornClient (binding class PyVornClient).
#pragma once

#include <Python.h>

#include "python/client_table.h"

namespace vorn::python {

// What a VornClient instance holds. The proxy downloader, the SDK client and
// the faucet client arrive with the constructor; until then the class has no
// constructor and no instances, only its static helpers.
struct ClientState {};

struct VornClientClass {
  using Payload = ClientState;
  static constexpr const ClassSpec& kSpec = kVornClientClass;
  // Created on first use and kept for the life of the process.
  static PyTypeObject* type();
};

}  // namespace vorn::python
