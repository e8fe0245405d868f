#include "types/vorn_error.h"

namespace vorn::types {

std::string_view VornError::name() const {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::kName; }, value);
}

std::string VornError::debug() const { return debug_string(*this); }

}  // namespace vorn::types
