/*
 * Defines the rendered codec for SystemStateV1 that the header declares.
 */
#include "types/system_state.h"

namespace vorn::types {

VORN_DEFINE_RENDERED_CODEC(SystemStateV1)

}  // namespace vorn::types
