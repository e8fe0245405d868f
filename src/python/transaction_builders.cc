// The build_* methods: unsigned transaction bytes of VornClient.
#include "python/client_class.h"

namespace vorn::python {

std::span<const MethodEntry> transaction_builder_methods() { return {}; }

}  // namespace vorn::python
