/*
 * Turns the full node's wire replies into the core records the query client returns: objects,
 * certified checkpoint summaries, execute and simulate replies, and looked-up transactions.
 * Effects go through two steps, wire to client-side form and then to core, and a failure at either
 * step is reported as invalid "effects". Each converter checks fields in a fixed order and stops
 * at the first failure, so the error names the first bad field in that order. Nothing is kept
 * between calls.
 */
#include "client/reply_converters.h"

#include "convert/checkpoints_committees.h"
#include "convert/effects.h"
#include "convert/objects.h"
#include "convert/timestamps.h"
#include "convert/transaction_results.h"

namespace vorn::client {

namespace {

// "effects" of an executed transaction: missing, invalid at the wire step, or invalid with
// the second step's SdkTypeConversionError.
base::Result<types::TransactionEffects, TryFromProtoError> effects_of(const rpc::ExecutedTransaction& transaction) {
  // Presence is checked first; a missing message would otherwise convert as an empty default
  // instance.
  if (!transaction.has_effects()) return base::fail(TryFromProtoError::missing("effects"));
  auto client_side = convert::effects_from_wire(transaction.effects());
  if (!client_side.ok()) return base::fail(TryFromProtoError::invalid("effects", std::move(client_side).error()));
  // This second step can fail even when the wire step passed. Both steps use the same field name,
  // so only the inner error tells them apart.
  auto core = convert::effects_to_core(std::move(client_side).value());
  if (!core.ok()) return base::fail(TryFromProtoError::invalid("effects", std::move(core).error()));
  return std::move(core).value();
}

// Presence comes in as a flag because the simulate and execute replies are different message
// types. Without it, reply.transaction() on an absent field would yield an empty default message.
base::Result<ExecutionResult, TryFromProtoError> execution_result(bool has_transaction,
                                                                  const rpc::ExecutedTransaction& transaction) {
  if (!has_transaction) return base::fail(TryFromProtoError::missing("transaction"));
  // The order is effects, then balance changes, then objects, and the first failure is returned.
  VORN_TRY(auto effects, effects_of(transaction));
  // Balance-change errors are passed on as they are, not wrapped under a field name.
  VORN_TRY(auto balance_changes, convert::collect_balance_changes(transaction.balance_changes()));
  // An absent object set reads as the empty one.
  auto objects = convert::object_set_from_wire(transaction.objects());
  if (!objects.ok()) return base::fail(TryFromProtoError::invalid("objects", std::move(objects).error()));
  return ExecutionResult{std::move(effects), std::move(balance_changes), std::move(objects).value()};
}

}  // namespace

base::Result<types::Object, TryFromProtoError> object_try_from_proto(const rpc::Object& wire) {
  auto object = convert::core_object_from_wire(wire);
  if (!object.ok()) return base::fail(TryFromProtoError::invalid("object", std::move(object).error()));
  return std::move(object).value();
}

base::Result<types::CertifiedCheckpointSummary, TryFromProtoError> certified_checkpoint_summary_try_from_proto(
    const rpc::Checkpoint& wire) {
  // The summary is checked before the signature, so a reply missing both reports "summary".
  if (!wire.has_summary()) return base::fail(TryFromProtoError::missing("summary"));
  auto client_side = convert::checkpoint_summary_from_wire(wire.summary());
  if (!client_side.ok()) return base::fail(TryFromProtoError::invalid("summary", std::move(client_side).error()));
  auto summary = convert::checkpoint_summary_to_core(std::move(client_side).value());
  if (!summary.ok()) return base::fail(TryFromProtoError::invalid("summary", std::move(summary).error()));
  if (!wire.has_signature()) return base::fail(TryFromProtoError::missing("signature"));
  // Errors from the signature conversion pass through unwrapped, for example missing "epoch" or
  // invalid "signature".
  VORN_TRY(auto signature, convert::aggregated_signature_from_wire(wire.signature()));
  return types::CertifiedCheckpointSummary{std::move(summary).value(), convert::quorum_sign_info_to_core(signature)};
}

base::Result<SimulationResult, TryFromProtoError> simulation_result_try_from_proto(
    const rpc::SimulateTransactionResponse& reply) {
  // Simulation and execution replies share one conversion, so they fail in the same order.
  return execution_result(reply.has_transaction(), reply.transaction());
}

base::Result<ExecuteTransactionResult, TryFromProtoError> execute_transaction_response_try_from_proto(
    const rpc::ExecuteTransactionResponse& reply) {
  return execution_result(reply.has_transaction(), reply.transaction());
}

base::Result<TransactionQueryResult, TryFromProtoError> transaction_query_result_try_from_proto(
    const rpc::ExecutedTransaction& wire) {
  // The digest is checked before the effects and is parsed from its text form.
  if (!wire.has_digest()) return base::fail(TryFromProtoError::missing("digest"));
  auto digest = types::TransactionDigest::from_str(wire.digest());
  if (!digest.ok()) return base::fail(TryFromProtoError::invalid("digest", std::move(digest).error()));
  VORN_TRY(auto effects, effects_of(wire));
  VORN_TRY(auto balance_changes, convert::collect_balance_changes(wire.balance_changes()));
  TransactionQueryResult result{std::nullopt, std::nullopt, std::move(effects), std::move(balance_changes),
                                std::move(digest).value()};
  // The timestamp and checkpoint are optional and stay unset when absent. The clamped conversion
  // cannot fail, and the checkpoint is copied as received.
  if (wire.has_timestamp()) result.timestamp_ms = convert::clamped_timestamp_from_wire(wire.timestamp());
  if (wire.has_checkpoint()) result.checkpoint = wire.checkpoint();
  return result;
}

}  // namespace vorn::client
