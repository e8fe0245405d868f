#include "crypto/random.h"

#include <sodium.h>

#include "crypto/sodium_init.h"

namespace vorn::crypto {

namespace detail {
void ensure_sodium() {
  // sodium_init is thread-safe and idempotent; the static makes later calls free.
  static const int initialised = sodium_init();
  (void)initialised;
}
}  // namespace detail

void random_bytes(std::span<uint8_t> out) {
  detail::ensure_sodium();
  if (!out.empty()) randombytes_buf(out.data(), out.size());
}

uint32_t random_u32() {
  detail::ensure_sodium();
  return randombytes_random();
}

}  // namespace vorn::crypto
