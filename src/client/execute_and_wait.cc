/*
 * Executes a transaction through an ExecutionNode and waits until a checkpoint lists its digest.
 * The subscription is opened before submission, so checkpoints that arrive while the call runs can
 * be searched too. Then the request is checked, encoded and submitted, and each feed read races a
 * single deadline timer in a parallel group. ExecuteAndWaitError records which step failed,
 * together with the status, the execution reply or the conversion error that step left. The
 * request builders here also serve the plain execution path, and execute_and_wait_for_effects
 * chains building, waiting and conversion.
 */
#include "client/execute_and_wait.h"

#include <array>
#include <exception>
#include <system_error>
#include <tuple>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "convert/core_to_wire.h"
#include "rpc/decode.h"
#include "rpc/requests.h"

namespace vorn::client {

ExecuteAndWaitError ExecuteAndWaitError::rpc(net::Status status) {
  ExecuteAndWaitError error(Kind::Rpc);
  error.status_ = std::move(status);
  return error;
}

ExecuteAndWaitError ExecuteAndWaitError::missing_transaction() { return ExecuteAndWaitError(Kind::MissingTransaction); }

ExecuteAndWaitError ExecuteAndWaitError::conversion(convert::TryFromProtoError conversion) {
  ExecuteAndWaitError error(Kind::Conversion);
  error.conversion_ = std::move(conversion);
  return error;
}

ExecuteAndWaitError ExecuteAndWaitError::checkpoint_timeout(ExecuteReply reply) {
  ExecuteAndWaitError error(Kind::CheckpointTimeout);
  // The reply is held by a shared pointer to const, so copies of the error share one reply.
  error.reply_ = std::make_shared<const ExecuteReply>(std::move(reply));
  return error;
}

ExecuteAndWaitError ExecuteAndWaitError::checkpoint_stream(ExecuteReply reply, net::Status status) {
  ExecuteAndWaitError error(Kind::CheckpointStream);
  error.reply_ = std::make_shared<const ExecuteReply>(std::move(reply));
  error.status_ = std::move(status);
  return error;
}

// Each kind reads only the member its factory set: Rpc and CheckpointStream use status_, and
// Conversion uses conversion_.
std::string ExecuteAndWaitError::message() const {
  switch (kind_) {
    case Kind::Rpc: return "RPC error: " + status_->message();
    case Kind::MissingTransaction: return "Request is missing the required transaction field";
    case Kind::Conversion: return "Failed to convert transaction: " + conversion_->message();
    case Kind::CheckpointTimeout: return "Transaction executed but checkpoint wait timed out";
    case Kind::CheckpointStream:
      return "Transaction executed but checkpoint stream had an error: " + status_->message();
  }
  // Reached only for a value outside the enumeration.
  return {};
}

rpc::SubscribeCheckpointsRequest checkpoint_subscription_request() {
  return rpc::with_read_mask(rpc::SubscribeCheckpointsRequest(), rpc::subscribe_checkpoints_read_mask());
}

namespace {

// One read of the feed as an operation of its own, whose value is never
// lost: it is kept in an optional (co_spawn needs a default value).
asio::awaitable<std::optional<CheckpointFeed::Item>> read_feed(CheckpointFeed* feed) {
  // A read that ends by an exception leaves the optional empty, and the exception is reported
  // beside it.
  co_return co_await feed->next();
}

// What one subscription message means for the wait.
enum class Seen { Listed, NotListed };

// A message that does not decode becomes Internal with the decoder's text. The digest is compared
// as text, byte for byte.
base::Result<Seen, net::Status> examine(const std::string& bytes, const std::string& digest) {
  auto message = rpc::decode<rpc::SubscribeCheckpointsResponse>(bytes);
  if (!message.ok()) return base::fail(net::Status(net::Code::Internal, message.error().message()));
  // Without a checkpoint there are no transactions; an entry without a digest is "".
  for (const auto& transaction : message->checkpoint().transactions()) {
    // The first match ends the scan, so a digest listed twice changes nothing.
    if (transaction.digest() == digest) return Seen::Listed;
  }
  return Seen::NotListed;
}

// Raises Asio's usual aborted error, so a cancelled wait never looks like a timeout or a stream
// failure.
[[noreturn]] void throw_cancelled() { throw asio::system_error(asio::error::operation_aborted); }

}  // namespace

asio::awaitable<base::Result<ExecuteReply, ExecuteAndWaitError>> execute_transaction_and_wait_for_checkpoint(
    ExecutionNode& node, rpc::ExecuteTransactionRequest request, std::chrono::steady_clock::duration limit) {
  // A failure here is an Rpc error and nothing is submitted. The request is checked only after
  // this, so a request without a transaction still opens a subscription and then drops it.
  auto opened = co_await node.subscribe_checkpoints(rpc::encode(checkpoint_subscription_request()));
  if (!opened.ok()) co_return base::fail(ExecuteAndWaitError::rpc(std::move(opened).error()));
  std::unique_ptr<CheckpointFeed> feed = std::move(opened).value();

  if (!request.has_transaction()) co_return base::fail(ExecuteAndWaitError::missing_transaction());
  if (!request.transaction().has_digest()) {
    co_return base::fail(ExecuteAndWaitError::conversion(convert::TryFromProtoError::missing("digest")));
  }
  // This is the text that every checkpoint's transaction digests are compared against.
  const std::string digest = request.transaction().digest();

  std::string request_bytes = rpc::encode(request);
  Reply<CallReply> executed = co_await node.execute_transaction(std::move(request_bytes));
  // A failed call and a reply that does not decode both become Rpc errors; the checkpoint wait has
  // not started yet.
  Reply<ExecuteReply> decoded = decode_reply<rpc::ExecuteTransactionResponse>(std::move(executed));
  if (!decoded.ok()) co_return base::fail(ExecuteAndWaitError::rpc(std::move(decoded).error()));
  ExecuteReply reply = std::move(decoded).value();

  // One timer for the whole wait, from the execution reply on.
  auto executor = co_await asio::this_coro::executor;
  // The deadline is fixed here, so checkpoints that do not list the transaction never extend it.
  // With a limit of 30s and unlisted checkpoints every 10s, the wait still ends at 30s.
  asio::steady_timer timer(executor, limit);

  for (;;) {
    // Each round spawns a fresh read and a fresh wait on the same timer. wait_for_one cancels
    // whichever is still running, and order[0] is 0 when the read finished first and 1 when the
    // timer did.
    auto [order, read_error, item, timer_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, read_feed(feed.get()),
                                                                        asio::experimental::deferred),
                                                         timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);

    // The coroutine's own cancellation state is checked before the results are read. A cancelled
    // wait throws, and the unwinding drops the feed and with it the subscription.
    auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
    if (cancelled != asio::cancellation_type::none) throw_cancelled();

    // A message that was read is looked at even when the timer ended first:
    // a checkpoint in hand wins over the time limit.
    if (!read_error && item) {
      CheckpointFeed::Item& read = *item;
      // The transaction was already submitted, so every failure from here on keeps the execution
      // reply in the error.
      if (!read.ok())
        co_return base::fail(ExecuteAndWaitError::checkpoint_stream(std::move(reply), std::move(read).error()));
      // An empty read means the node ended the stream, which is reported as Aborted.
      if (!read->has_value()) {
        co_return base::fail(ExecuteAndWaitError::checkpoint_stream(
            std::move(reply), net::Status(net::Code::Aborted, std::string(kCheckpointStreamEnded))));
      }
      // A checkpoint message that does not decode ends the wait as a stream error.
      auto seen = examine(**read, digest);
      if (!seen.ok())
        co_return base::fail(ExecuteAndWaitError::checkpoint_stream(std::move(reply), std::move(seen).error()));
      if (*seen == Seen::Listed) co_return reply;
      // If the timer won but this read had also completed with an unlisted checkpoint, control
      // falls through to the timeout.
      if (order[0] == 0) continue;  // the read ended first: wait on
    } else if (order[0] == 0) {
      // The read ended first with an exception that is not a cancellation.
      std::rethrow_exception(read_error);
    }
    // The timer ended first: the limit has passed.
    co_return base::fail(ExecuteAndWaitError::checkpoint_timeout(std::move(reply)));
  }
}

// The output keeps the input's order and size.
std::vector<rpc::UserSignature> collect_user_signatures(const std::vector<types::GenericSignature>& signatures) {
  std::vector<rpc::UserSignature> wire;
  wire.reserve(signatures.size());
  for (const auto& signature : signatures) wire.push_back(convert::user_signature_to_wire(signature));
  return wire;
}

// Builds from the sender-signed transaction inside the envelope: the intent message's value
// becomes the wire transaction, and its signatures become the wire signatures.
rpc::ExecuteTransactionRequest execute_request_for(const types::SignedTransaction& transaction) {
  const types::SenderSignedTransaction& signed_transaction = transaction.data.transaction();
  auto request =
      rpc::new_execute_transaction_request(convert::transaction_to_wire(signed_transaction.intent_message.value));
  request = rpc::with_signatures(std::move(request), collect_user_signatures(signed_transaction.tx_signatures));
  return rpc::with_read_mask(std::move(request), rpc::execute_transaction_read_mask());
}

rpc::SimulateTransactionRequest simulate_request_for(const types::TransactionData& data) {
  auto request = rpc::with_transaction(rpc::SimulateTransactionRequest(), convert::transaction_to_wire(data));
  return rpc::with_read_mask(std::move(request), rpc::simulate_transaction_read_mask());
}

asio::awaitable<Reply<types::TransactionEffects>> execute_and_wait_for_effects(
    ExecutionNode& node, types::SignedTransaction transaction, std::chrono::steady_clock::duration limit) {
  rpc::ExecuteTransactionRequest request = execute_request_for(transaction);
  auto executed = co_await execute_transaction_and_wait_for_checkpoint(node, std::move(request), limit);
  // Every kind of wait failure is flattened to Internal with the error's text, and any reply the
  // error held is dropped.
  if (!executed.ok()) co_return base::fail(net::Status(net::Code::Internal, executed.error().message()));
  // The effects convert whether they report success or failure; only a failed conversion is an
  // error, and it carries the reply's metadata.
  auto converted = execute_transaction_response_try_from_proto(executed->message);
  if (!converted.ok()) co_return base::fail(conversion_status(converted.error(), executed->metadata));
  co_return std::move(converted->effects);
}

}  // namespace vorn::client
