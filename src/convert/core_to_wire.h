// Core records to wire messages: the transaction that execute and simulate
// requests carry, its 31 kinds with their argument records, manifests and
// timestamps, user signatures, and the objects of a genesis transaction.
//
// Text forms on the wire: an object id standing alone in a kind is "0x" and
// 64 lowercase hex digits; an object id inside an object reference or an
// object, and every address, is 64 lowercase hex digits without prefix; a
// digest is Base58. Optional core values that are absent leave their wire
// field absent; everything written is present, also when 0 or empty.
//
// None of these conversions fails. Two inputs have no faithful wire form (a
// SubmitData distance score that is not one value, an object whose contents
// are shorter than its 32-byte id); check_transaction_for_wire refuses them
// before conversion, and the conversions still never read out of bounds.
#pragma once

#include <cstdint>

#include <google/protobuf/timestamp.pb.h>

#include "base/result.h"
#include "convert/field_mask_tree.h"
#include "types/manifest.h"
#include "types/object.h"
#include "types/signatures.h"
#include "types/transaction.h"
#include "types/transaction_args.h"
#include "vorn/rpc/object.pb.h"
#include "vorn/rpc/signature.pb.h"
#include "vorn/rpc/transaction.pb.h"

namespace vorn::convert {

// ---- merges under a field mask ------------------------------------------------
//
// Each writes, in the order listed, the fields whose names the tree selects,
// replacing their previous values; unselected fields are left exactly as they
// were. A selected field is converted whole (no sub-tree applies below it).

// "digest", "kind", "sender", "gas_payment".
void merge(rpc::Transaction& target, const types::TransactionData& source, const FieldMaskTree& mask);
// "simple" (for a simple signature) or "multisig" (for a multi-signature),
// then "scheme".
void merge(rpc::UserSignature& target, const types::GenericSignature& source, const FieldMaskTree& mask);
// "digest", "object_id", "version", "owner", "previous_transaction",
// "object_type", "contents".
void merge(rpc::Object& target, const types::Object& source, const FieldMaskTree& mask);

// ---- whole conversions ------------------------------------------------------------

// Merged into an empty message under the wildcard tree: all four fields present.
rpc::Transaction transaction_to_wire(const types::TransactionData& source);
rpc::TransactionKind transaction_kind_to_wire(const types::TransactionKind& source);
rpc::UserSignature user_signature_to_wire(const types::GenericSignature& source);
rpc::Object object_to_wire(const types::Object& source);

rpc::AddValidator add_validator_to_wire(const types::AddValidatorArgs& source);
rpc::UpdateValidatorMetadata update_validator_metadata_to_wire(const types::UpdateValidatorMetadataArgs& source);
rpc::Manifest manifest_to_wire(const types::Manifest& source);

// Scheme Ed25519; the 64 signature bytes after the flag byte and the 32
// public-key bytes after them. The flag byte is not inspected.
rpc::SimpleSignature simple_signature_to_wire(const types::Signature& source);
rpc::MultisigAggregatedSignature multisig_to_wire(const types::MultiSig& source);

rpc::ObjectReference object_reference_to_wire(const types::ObjectRef& source);
// Seconds = milliseconds div 1000, nanos = (milliseconds mod 1000) * 1,000,000.
google::protobuf::Timestamp timestamp_to_wire(std::uint64_t milliseconds);

// ---- before conversion ----------------------------------------------------------

inline constexpr std::string_view kDistanceScoreNotOneValue = "distance score must be a one-value tensor";

// Refuses what transaction_to_wire cannot write faithfully: a SubmitData
// whose distance score does not hold exactly one value (shapes [], [1],
// [1, 1] pass), with kDistanceScoreNotOneValue, and a genesis object whose
// contents hold no 32-byte id, with the object's own id error.
base::Status<> check_transaction_for_wire(const types::TransactionData& source);

}  // namespace vorn::convert
