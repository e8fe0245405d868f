/*
 * Holds the out-of-line parts of the execution status types: the failure's alternative name, its
 * rendered codec and lifetime members, and the success and failure builders. It also explicitly
 * instantiates the converting constructor once for each row of the failure table, so any failure
 * alternative converts to ExecutionFailureStatus.
 */
#include "types/execution_status.h"

namespace vorn::types {

std::string_view ExecutionFailureStatus::name() const { return detail::alternative_name(value); }

VORN_DEFINE_RENDERED_CODEC(ExecutionFailureStatus)

VORN_DEFINE_LIFETIME(ExecutionFailureStatus)
#define VORN_BUILT_FROM(N, ...) template ExecutionFailureStatus::ExecutionFailureStatus(execution_failure::N);
VORN_EXECUTION_FAILURE_TABLE(VORN_BUILT_FROM, VORN_BUILT_FROM, VORN_BUILT_FROM, VORN_BUILT_FROM, VORN_BUILT_FROM,
                             VORN_BUILT_FROM)
#undef VORN_BUILT_FROM

ExecutionStatus ExecutionStatus::success() { return {execution_status::Success{}}; }
ExecutionStatus ExecutionStatus::failure(ExecutionFailureStatus error) {
  return {execution_status::Failure{std::move(error)}};
}

std::string execution_failed_text(std::string_view label, const ExecutionStatus& status) {
  std::string text(label);
  text += " failed: ";
  // The status is appended after the label and ": " rather than formatted separately.
  debug(text, status);
  return text;
}

}  // namespace vorn::types
