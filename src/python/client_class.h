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
  // Creates the type object at the module's first execution; later calls find
  // it made. False with an exception set when it cannot be created.
  static bool make_type();
  // The type object, kept for the life of the process; null before make_type().
  static PyTypeObject* type();
};

}  // namespace vorn::python
