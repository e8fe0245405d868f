// Pieces of executed-transaction replies: balance changes and object sets, from the wire
// straight to core records, failing with a TryFromProtoError that names the field.
#pragma once

#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

#include "base/result.h"
#include "convert/errors.h"
#include "types/balance_change.h"
#include "types/object.h"
#include "vorn/rpc/effects.pb.h"
#include "vorn/rpc/object.pb.h"

namespace vorn::convert {

// "address" (missing, or invalid with the account-address parse error), then "amount"
// (missing, or invalid with the integer parse error of the signed 128-bit reader).
base::Result<types::BalanceChange, TryFromProtoError> balance_change_from_wire(const rpc::BalanceChange& wire);

// Each change in list order; the first failure is the result.
base::Result<std::vector<types::BalanceChange>, TryFromProtoError> collect_balance_changes(
    const google::protobuf::RepeatedPtrField<rpc::BalanceChange>& wire);

// Each wire object in list order through the shared object conversion (a failure is
// invalid "object" with that error inside), then into the set keyed by (id, version):
// the later of two objects with one key wins. The wire digests are not read; each core
// object's digest comes from its content.
base::Result<types::ObjectSet, TryFromProtoError> object_set_from_wire(const rpc::ObjectSet& wire);

}  // namespace vorn::convert
