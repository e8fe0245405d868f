#include "types/execution_status.h"

namespace vorn::types {

std::string_view ExecutionFailureStatus::name() const {
  return detail::alternative_name(value);
}

VORN_DEFINE_RENDERED_CODEC(ExecutionFailureStatus)

ExecutionStatus ExecutionStatus::success() { return {execution_status::Success{}}; }
ExecutionStatus ExecutionStatus::failure(ExecutionFailureStatus error) {
  return {execution_status::Failure{std::move(error)}};
}

std::string execution_failed_text(std::string_view label, const ExecutionStatus& status) {
  std::string text(label);
  text += " failed: ";
  debug(text, status);
  return text;
}

}  // namespace vorn::types
