/*
 * Each flag is a function-local thread_local, so every thread starts with false.
 */
#include "runtime/thread_flags.h"

namespace vorn::runtime::detail {

bool& inline_strands_allowed() {
  thread_local bool allowed = false;
  return allowed;
}

bool& on_worker() {
  thread_local bool on = false;
  return on;
}

}  // namespace vorn::runtime::detail
