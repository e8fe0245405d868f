// Targets, challenges and model manifests of VornClient.
#include "python/client_class.h"

namespace vorn::python {

std::span<const MethodEntry> target_query_methods() { return {}; }

}  // namespace vorn::python
