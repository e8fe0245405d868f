// Model lifecycle and data submission of VornClient.
#include "python/client_class.h"

namespace vorn::python {

std::span<const MethodEntry> model_lifecycle_methods() { return {}; }

}  // namespace vorn::python
