#include "types/execution_status.h"

namespace vorn::types {

std::string_view ExecutionFailureStatus::name() const {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::kName; }, value);
}

std::string execution_failed_text(std::string_view label, const ExecutionStatus& status) {
  std::string text(label);
  text += " failed: ";
  debug(text, status);
  return text;
}

}  // namespace vorn::types
