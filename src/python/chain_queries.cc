// The chain, epoch and system-state queries of VornClient.
#include "python/client_class.h"

namespace vorn::python {

std::span<const MethodEntry> chain_query_methods() { return {}; }

}  // namespace vorn::python
