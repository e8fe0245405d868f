// The sign-and-execute methods of VornClient.
#include "python/client_class.h"

namespace vorn::python {

std::span<const MethodEntry> signing_methods() { return {}; }

}  // namespace vorn::python
