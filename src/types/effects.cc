/*
 * Defines the rendered codec of TransactionEffects and gives each ChangeIdOperation its name.
 */
#include "types/effects.h"

namespace vorn::types {

VORN_DEFINE_RENDERED_CODEC(TransactionEffects)

std::string_view id_operation_name(ChangeIdOperation op) {
  switch (op) {
    case ChangeIdOperation::None: return "None";
    case ChangeIdOperation::Created: return "Created";
    case ChangeIdOperation::Deleted: return "Deleted";
  }
  // A stored byte outside the three enumerators also reads as "None".
  return "None";
}

}  // namespace vorn::types
