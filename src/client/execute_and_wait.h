// Executing a transaction and waiting until a checkpoint lists it: the
// checkpoint subscription is opened first, then the transaction is
// submitted, then the checkpoints are searched for its digest until a time
// limit counted from the execution reply.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "client/query_client.h"
#include "convert/errors.h"
#include "net/status.h"
#include "types/effects.h"
#include "types/envelope.h"
#include "vorn/rpc/signature.pb.h"
#include "vorn/rpc/subscription_service.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"

namespace vorn::client {

// How long the SDK waits for the checkpoint after the execution reply.
inline constexpr std::chrono::seconds kCheckpointWaitLimit{30};

// The execution reply, decoded, with the reply's metadata (head, then trailers).
using ExecuteReply = Decoded<rpc::ExecuteTransactionResponse>;

// "checkpoint stream ended unexpectedly": the Aborted status of a
// subscription that the node ended.
inline constexpr std::string_view kCheckpointStreamEnded = "checkpoint stream ended unexpectedly";

class ExecuteAndWaitError {
 public:
  enum class Kind { Rpc, MissingTransaction, Conversion, CheckpointTimeout, CheckpointStream };

  // "RPC error: {status text}": the subscription could not be opened, or
  // the submission failed.
  static ExecuteAndWaitError rpc(net::Status status);
  // "Request is missing the required transaction field"
  static ExecuteAndWaitError missing_transaction();
  // "Failed to convert transaction: {}"
  static ExecuteAndWaitError conversion(convert::TryFromProtoError error);
  // "Transaction executed but checkpoint wait timed out"
  static ExecuteAndWaitError checkpoint_timeout(ExecuteReply reply);
  // "Transaction executed but checkpoint stream had an error: {status text}"
  static ExecuteAndWaitError checkpoint_stream(ExecuteReply reply, net::Status status);

  Kind kind() const { return kind_; }
  std::string message() const;

  // The status of Rpc and CheckpointStream; null otherwise.
  const net::Status* status() const { return status_ ? &*status_ : nullptr; }
  // The execution reply of CheckpointTimeout and CheckpointStream; null otherwise.
  const ExecuteReply* reply() const { return reply_ ? reply_.get() : nullptr; }
  // The conversion error of Conversion; null otherwise.
  const convert::TryFromProtoError* conversion_error() const { return conversion_ ? &*conversion_ : nullptr; }

 private:
  explicit ExecuteAndWaitError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::optional<net::Status> status_;
  std::shared_ptr<const ExecuteReply> reply_;
  std::optional<convert::TryFromProtoError> conversion_;
};

// What the wait needs of the node. The real one runs over the channel client;
// tests use their own.
class CheckpointFeed {
 public:
  using Item = base::Result<std::optional<std::string>, net::Status>;
  virtual ~CheckpointFeed() = default;
  // The next message's bytes; nothing when the node ended the stream; the
  // status when it failed. Cancellable. Dropping the feed cancels the stream.
  virtual asio::awaitable<Item> next() = 0;
};

class ExecutionNode {
 public:
  virtual ~ExecutionNode() = default;
  // Returns once the subscription is open (the reply head arrived) or failed.
  virtual asio::awaitable<base::Result<std::unique_ptr<CheckpointFeed>, net::Status>> subscribe_checkpoints(
      std::string request) = 0;
  // The unary ExecuteTransaction call: the reply's bytes and metadata.
  virtual asio::awaitable<Reply<CallReply>> execute_transaction(std::string request) = 0;
};

// The subscription request: read mask "transactions.digest", "sequence_number".
rpc::SubscribeCheckpointsRequest checkpoint_subscription_request();

// Subscribes, submits `request`, and waits for a checkpoint that lists the
// digest text of the request's transaction, at most `limit` after the
// execution reply. Checkpoints that arrived before the reply are searched
// too; when a listing checkpoint and the end of the limit are ready
// together, the checkpoint wins. Cancelling drops the subscription.
asio::awaitable<base::Result<ExecuteReply, ExecuteAndWaitError>> execute_transaction_and_wait_for_checkpoint(
    ExecutionNode& node, rpc::ExecuteTransactionRequest request, std::chrono::steady_clock::duration limit);

// The wire signatures of a signed transaction, in order.
std::vector<rpc::UserSignature> collect_user_signatures(const std::vector<types::GenericSignature>& signatures);

// The request that submits a signed transaction: its data as the wire
// transaction (digest included), its signatures, the read mask "effects",
// "balance_changes", "objects".
rpc::ExecuteTransactionRequest execute_request_for(const types::SignedTransaction& transaction);

// The request that simulates unsigned data: no signatures, the read mask
// "transaction.effects", "transaction.balance_changes", "transaction.objects".
rpc::SimulateTransactionRequest simulate_request_for(const types::TransactionData& data);

// Submits a signed transaction (execute_request_for), waits for its checkpoint
// (execute_transaction_and_wait_for_checkpoint) and converts the reply's
// effects, whatever execution status they report. A failed wait is Internal
// with the wait's text; a reply that does not convert, its conversion status
// (conversion_status).
asio::awaitable<Reply<types::TransactionEffects>> execute_and_wait_for_effects(
    ExecutionNode& node, types::SignedTransaction transaction, std::chrono::steady_clock::duration limit);

}  // namespace vorn::client
