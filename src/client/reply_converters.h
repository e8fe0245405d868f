// The query client's reply converters: wire replies of the full node to the core records the
// client hands out, each failing with a TryFromProtoError that names the first bad field.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "convert/errors.h"
#include "types/balance_change.h"
#include "types/checkpoint.h"
#include "types/effects.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "vorn/rpc/checkpoint.pb.h"
#include "vorn/rpc/object.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"

namespace vorn::client {

using convert::TryFromProtoError;

// Effects, balance changes and objects of a simulated or executed transaction.
struct ExecutionResult {
  types::TransactionEffects effects;
  std::vector<types::BalanceChange> balance_changes;
  types::ObjectSet objects;
};
using SimulationResult = ExecutionResult;
using ExecuteTransactionResult = ExecutionResult;

struct TransactionQueryResult {
  std::optional<std::uint64_t> checkpoint;
  std::optional<std::uint64_t> timestamp_ms;
  types::TransactionEffects effects;
  std::vector<types::BalanceChange> balance_changes;
  types::TransactionDigest digest;
};

// A failure is invalid "object" with the conversion's error inside.
base::Result<types::Object, TryFromProtoError> object_try_from_proto(const rpc::Object& wire);

// "summary" (missing or invalid), then "signature" (missing; a bad signature's own error).
base::Result<types::CertifiedCheckpointSummary, TryFromProtoError> certified_checkpoint_summary_try_from_proto(
    const rpc::Checkpoint& wire);

// "transaction", "effects", the balance changes, then "objects" (absent: the empty set).
base::Result<SimulationResult, TryFromProtoError> simulation_result_try_from_proto(
    const rpc::SimulateTransactionResponse& reply);
base::Result<ExecuteTransactionResult, TryFromProtoError> execute_transaction_response_try_from_proto(
    const rpc::ExecuteTransactionResponse& reply);

// "digest" (missing, or invalid Base58), "effects", the balance changes; the checkpoint as
// received, the timestamp in milliseconds (convert::clamped_timestamp_from_wire).
base::Result<TransactionQueryResult, TryFromProtoError> transaction_query_result_try_from_proto(
    const rpc::ExecutedTransaction& wire);

}  // namespace vorn::client
