/*
 * Returns a per-thread generator, seeded once from std::random_device on its first use in that
 * thread.
 */
#include "sdk/thread_random.h"

namespace vorn::sdk {

std::mt19937_64& thread_random() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

}  // namespace vorn::sdk
