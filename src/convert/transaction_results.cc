/*
 * Implements the executed-reply conversions. The list reader calls the single-change reader on
 * each element and stops at the first failure. The object-set reader sends each object through
 * core_object_from_wire and then inserts it into the set. Every failure is wrapped as a
 * TryFromProtoError named after the field.
 */
#include "convert/transaction_results.h"

#include <utility>

#include "convert/objects.h"

namespace vorn::convert {

using base::fail;

base::Result<types::BalanceChange, TryFromProtoError> balance_change_from_wire(const rpc::BalanceChange& wire) {
  types::BalanceChange out;
  // The address is checked and parsed before the amount is looked at. A change missing both fields
  // therefore reports "address".
  if (!wire.has_address()) return fail(TryFromProtoError::missing("address"));
  auto address = types::VornAddress::from_str(wire.address());
  if (!address.ok()) return fail(TryFromProtoError::invalid("address", std::move(address).error()));
  out.address = *address;
  if (!wire.has_amount()) return fail(TryFromProtoError::missing("amount"));
  auto amount = types::parse_signed_128(wire.amount());
  if (!amount.ok()) return fail(TryFromProtoError::invalid("amount", std::move(amount).error()));
  out.amount = *amount;
  return out;
}

base::Result<std::vector<types::BalanceChange>, TryFromProtoError> collect_balance_changes(
    const google::protobuf::RepeatedPtrField<rpc::BalanceChange>& wire) {
  std::vector<types::BalanceChange> out;
  // The vector is reserved to the wire count before the loop. On an early failure, the partly
  // filled vector is discarded.
  out.reserve(static_cast<size_t>(wire.size()));
  for (const auto& change : wire) {
    VORN_TRY(auto converted, balance_change_from_wire(change));
    out.push_back(converted);
  }
  return out;
}

base::Result<types::ObjectSet, TryFromProtoError> object_set_from_wire(const rpc::ObjectSet& wire) {
  types::ObjectSet out;
  for (const auto& object : wire.objects()) {
    // The failure keeps the inner conversion error, but nothing records which element of the list
    // failed.
    auto converted = core_object_from_wire(object);
    if (!converted.ok()) return fail(TryFromProtoError::invalid("object", std::move(converted).error()));
    // The core object's contents begin with its id, so the set always takes it.
    auto inserted = out.insert(std::move(converted).value());
    // An insert failure is reported under the same "object" name, with the set's error inside.
    if (!inserted.ok()) return fail(TryFromProtoError::invalid("object", std::move(inserted).error()));
  }
  return out;
}

}  // namespace vorn::convert
