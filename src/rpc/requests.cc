/*
 * Builds the request messages the client sends. Constructors fill the one field a request needs,
 * setters take a request by value, replace one field and return it, and the mask functions turn
 * the fixed path lists and mask texts of requests.h into FieldMasks through FieldMaskUtil. Each
 * call returns a new message; no state is shared between calls.
 */
#include "rpc/requests.h"

#include <algorithm>
#include <utility>

#include "rpc/field_mask_util.h"

namespace vorn::rpc {

// Copies the 32 raw bytes into an ObjectID and hands it to the other overload, so both forms give
// the same "0x"-prefixed hex text.
GetObjectRequest new_get_object_request(std::span<const std::uint8_t, 32> object_id) {
  types::ObjectID id;
  std::copy(object_id.begin(), object_id.end(), id.bytes.begin());
  return new_get_object_request(id);
}

GetObjectRequest new_get_object_request(const types::ObjectID& object_id) {
  GetObjectRequest request;
  request.set_object_id(object_id.to_string());
  return request;
}

// The transaction is moved into the request's submessage, so the caller's copy is not duplicated.
ExecuteTransactionRequest new_execute_transaction_request(Transaction transaction) {
  ExecuteTransactionRequest request;
  *request.mutable_transaction() = std::move(transaction);
  return request;
}

GetTransactionRequest with_digest(GetTransactionRequest request, std::string digest) {
  request.set_digest(std::move(digest));
  return request;
}

GetChallengeRequest with_challenge_id(GetChallengeRequest request, std::string challenge_id) {
  request.set_challenge_id(std::move(challenge_id));
  return request;
}

// Clearing first makes the list replace any signatures already in the request rather than append
// to them; Reserve sizes the repeated field once, and the cast is needed because protobuf repeated
// fields count in int.
ExecuteTransactionRequest with_signatures(ExecuteTransactionRequest request, std::vector<UserSignature> signatures) {
  request.clear_signatures();
  request.mutable_signatures()->Reserve(static_cast<int>(signatures.size()));
  for (auto& signature : signatures) *request.add_signatures() = std::move(signature);
  return request;
}

SimulateTransactionRequest with_transaction(SimulateTransactionRequest request, Transaction transaction) {
  *request.mutable_transaction() = std::move(transaction);
  return request;
}

// from_paths drops empty paths; none of the fixed lists has one, so each mask carries every listed
// path in order.
FieldMask object_read_mask() { return FieldMaskUtil::from_paths(kObjectReadPaths); }
FieldMask transaction_read_mask() { return FieldMaskUtil::from_paths(kTransactionReadPaths); }
FieldMask checkpoint_read_mask() { return FieldMaskUtil::from_paths(kCheckpointReadPaths); }
FieldMask epoch_read_mask() { return FieldMaskUtil::from_paths(kEpochReadPaths); }
FieldMask system_state_read_mask() { return FieldMaskUtil::from_paths(kSystemStateReadPaths); }
FieldMask architecture_version_read_mask() { return FieldMaskUtil::from_paths(kArchitectureVersionReadPaths); }
FieldMask execute_transaction_read_mask() { return FieldMaskUtil::from_paths(kExecuteTransactionReadPaths); }
FieldMask simulate_transaction_read_mask() { return FieldMaskUtil::from_paths(kSimulateTransactionReadPaths); }
// Split at the comma, this gives the two paths "transactions.digest" and "sequence_number",
// untrimmed.
FieldMask subscribe_checkpoints_read_mask() { return FieldMaskUtil::from_str(kSubscribeCheckpointsReadMask); }
// Only an absent text falls back to the default, which is then trimmed and split the same way; a
// caller's empty text "" is kept and gives one empty path, not the default mask.
FieldMask target_read_mask(std::optional<std::string_view> caller_text) {
  return FieldMaskUtil::from_caller_text(caller_text.value_or(kDefaultTargetReadMask));
}

}  // namespace vorn::rpc
