#include "types/transaction.h"

#include "crypto/hash.h"
#include "types/keys.h"

namespace vorn::types {

std::string_view TransactionKind::name() const {
  return std::visit([](const auto& k) { return std::string_view(std::decay_t<decltype(k)>::kName); }, value);
}

TransactionDigest TransactionData::digest() const {
  crypto::Blake2b256 hasher;
  signable_write(hasher, kDigestTypeName, *this);
  return TransactionDigest{hasher.finalize()};
}

}  // namespace vorn::types
