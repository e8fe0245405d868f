// Request constructors and setters, and the fixed read masks the client sends.
//
// Every setter takes the request by value, replaces one field and returns the
// request, so calls chain:
//   with_read_mask(with_digest({}, digest), transaction_read_mask())
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/field_mask.pb.h>

#include "types/identifiers.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/subscription_service.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"

namespace vorn::rpc {

using google::protobuf::FieldMask;

// object_id = "0x" and the 32 bytes as 64 lowercase hex digits; version and
// read_mask absent.
GetObjectRequest new_get_object_request(const types::ObjectID& object_id);
GetObjectRequest new_get_object_request(std::span<const std::uint8_t, 32> object_id);
// transaction set, signatures empty, read_mask absent.
ExecuteTransactionRequest new_execute_transaction_request(Transaction transaction);

GetTransactionRequest with_digest(GetTransactionRequest request, std::string digest);
GetChallengeRequest with_challenge_id(GetChallengeRequest request, std::string challenge_id);
ExecuteTransactionRequest with_signatures(ExecuteTransactionRequest request, std::vector<UserSignature> signatures);
SimulateTransactionRequest with_transaction(SimulateTransactionRequest request, Transaction transaction);

// Any request with a read_mask field (GetEpoch, GetCheckpoint, GetTransaction,
// SubscribeCheckpoints, ExecuteTransaction, SimulateTransaction): the mask
// replaces the request's.
template <class Request>
  requires requires(Request& request) {
    { request.mutable_read_mask() } -> std::same_as<FieldMask*>;
  }
Request with_read_mask(Request request, FieldMask mask) {
  *request.mutable_read_mask() = std::move(mask);
  return request;
}

// The paths of the fixed read masks, in the order they are sent.
inline constexpr std::array<std::string_view, 7> kObjectReadPaths = {
    "object_id", "version", "digest", "object_type", "owner", "contents", "previous_transaction"};
inline constexpr std::array<std::string_view, 5> kTransactionReadPaths = {"digest", "effects", "checkpoint",
                                                                          "timestamp", "balance_changes"};
inline constexpr std::array<std::string_view, 2> kCheckpointReadPaths = {"summary", "signature"};
inline constexpr std::array<std::string_view, 2> kEpochReadPaths = {"epoch", "protocol_config.protocol_version"};
inline constexpr std::array<std::string_view, 2> kSystemStateReadPaths = {"system_state", "epoch"};
inline constexpr std::array<std::string_view, 2> kArchitectureVersionReadPaths = {"epoch", "protocol_config"};
inline constexpr std::array<std::string_view, 3> kExecuteTransactionReadPaths = {"effects", "balance_changes",
                                                                                 "objects"};
inline constexpr std::array<std::string_view, 3> kSimulateTransactionReadPaths = {
    "transaction.effects", "transaction.balance_changes", "transaction.objects"};
inline constexpr std::string_view kSubscribeCheckpointsReadMask = "transactions.digest,sequence_number";
// Sent by the target listing when its caller gives no mask.
inline constexpr std::string_view kDefaultTargetReadMask =
    "id,status,generation_epoch,reward_pool,embedding,model_ids,distance_threshold,submitter,"
    "winning_model_id,bond_amount";

// GetObject, and ListOwnedObjects when its caller gives no mask.
FieldMask object_read_mask();
FieldMask transaction_read_mask();
FieldMask checkpoint_read_mask();
// GetEpoch asked for an epoch's number and protocol version.
FieldMask epoch_read_mask();
// GetEpoch asked for the latest system state.
FieldMask system_state_read_mask();
// GetEpoch asked for the model architecture version.
FieldMask architecture_version_read_mask();
FieldMask execute_transaction_read_mask();
FieldMask simulate_transaction_read_mask();
FieldMask subscribe_checkpoints_read_mask();
// The target listing's mask: the caller's text (FieldMaskUtil::from_caller_text), or
// kDefaultTargetReadMask read the same way when the caller gives none.
FieldMask target_read_mask(std::optional<std::string_view> caller_text);

}  // namespace vorn::rpc
