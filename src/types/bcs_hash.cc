/*
 * Streams the writer's output into a Blake2b-256 hasher and returns its digest.
 */
#include "types/bcs_hash.h"

#include "crypto/hash.h"

namespace vorn::types {

Bytes32 blake2b256_of(void (*fill)(bcs::Sink&, const void*), const void* ctx) {
  crypto::Blake2b256 h;
  fill(h, ctx);
  return h.finalize();
}

}  // namespace vorn::types
