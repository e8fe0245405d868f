/*
 * Defines the transaction kind's name and expands the compiled codecs for kinds and transaction
 * data. It also hashes a transaction's canonical bytes into its digest.
 */
#include "types/transaction.h"

#include "crypto/hash.h"
#include "types/bcs_hash.h"

namespace vorn::types {

VORN_DEFINE_COMPILED_CODEC(TransactionKind)
VORN_DEFINE_COMPILED_CODEC(TransactionData)

std::string_view TransactionKind::name() const { return detail::alternative_name(value); }

TransactionDigest TransactionData::digest() const {
  crypto::Blake2b256 hasher;
  signable_write(hasher, kDigestTypeName, *this);
  return TransactionDigest{hasher.finalize()};
}

}  // namespace vorn::types
