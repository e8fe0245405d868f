// Scoring, administration, faucet and proxy downloads of VornClient.
#include "python/client_class.h"

namespace vorn::python {

std::span<const MethodEntry> service_call_methods() { return {}; }

}  // namespace vorn::python
