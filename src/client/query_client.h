// The client of the full node: one operation per question, each building its request with a
// fixed read mask, making one call, checking that the reply carries what was asked for and
// converting it to core records. It keeps nothing between calls. Every unary call of the
// node goes through call_and_decode below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "client/owned_object_stream.h"
#include "client/reply_converters.h"
#include "client/wire_checked.h"
#include "net/call.h"
#include "net/channel_client.h"
#include "net/status.h"
#include "rpc/decode.h"
#include "types/checkpoint.h"
#include "types/envelope.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/state_records.h"
#include "types/system_state.h"
#include "types/transaction.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"

namespace vorn::client {

// A reply as the call hands it over: the first message's bytes, the reply head
// and trailers, and the failure the reply ended in, if any (which counts only
// once the message has decoded).
using CallReply = net::UnaryReply;

// One unary call of the full node by method path, with the request's bytes.
using UnaryCall =
    std::function<asio::awaitable<base::Result<CallReply, net::Status>>(std::string_view path, std::string request)>;

template <class T>
using Reply = base::Result<T, net::Status>;

// A decoded reply message with the reply's metadata (head, then trailers).
template <class M>
struct Decoded {
  M message;
  net::Metadata metadata;
};

// The unary calls of a channel client; the call holds its own copy of the client, which
// shares the connection.
UnaryCall channel_call(net::ChannelClient channel);

// A call's outcome with its first message decoded strictly: a message that does not decode
// fails Internal with the decoder's text and the reply head, whatever the trailers say; one
// that decodes fails with the reply's own failure, if it ended in one.
template <class M>
Reply<Decoded<M>> decode_reply(Reply<CallReply> reply) {
  if (!reply.ok()) return base::fail(std::move(reply).error());
  auto message = rpc::decode<M>(reply->message);
  if (!message.ok()) {
    return base::fail(net::decode_failure(*reply, net::Status(net::Code::Internal, message.error().message())));
  }
  if (reply->failure) return base::fail(std::move(*reply->failure));
  net::Metadata metadata = std::move(reply->head);  // the head, then the trailers (as metadata())
  metadata.merge(reply->trailers);
  return Decoded<M>{std::move(message).value(), std::move(metadata)};
}

// One call of `path` with `request`, its reply decoded as M (decode_reply).
template <class M, class Request>
asio::awaitable<Reply<Decoded<M>>> call_and_decode(const UnaryCall& call, std::string_view path,
                                                   const Request& request) {
  std::string bytes = rpc::encode(request);
  Reply<CallReply> reply = co_await call(path, std::move(bytes));
  co_return decode_reply<M>(std::move(reply));
}

// A reply that does not convert, as a status: Unknown, the conversion error's text, the
// reply's metadata.
net::Status conversion_status(const TryFromProtoError& error, const net::Metadata& metadata);

// The filters of a target listing; each is sent only when given. The read mask is the
// caller's text, or the default target mask (rpc::target_read_mask).
struct TargetQuery {
  std::optional<std::string> status;
  std::optional<std::uint64_t> epoch;
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> read_mask;
};

// The filters of a challenge listing; each is sent only when given.
struct ChallengeQuery {
  std::optional<std::string> target_id;
  std::optional<std::string> status;
  std::optional<std::uint64_t> epoch;
  std::optional<std::uint32_t> page_size;
};

// An owner's objects: the owner's text as given, the object type by its wire name and the
// page size, each of the last two only when given.
struct OwnedObjectQuery {
  std::string owner;
  std::optional<types::ObjectType> object_type;
  std::optional<std::uint32_t> page_size;
};

class Client {
 public:
  explicit Client(UnaryCall call) : call_(std::move(call)) {}

  // The `server` text of the service information; NotFound "server_version not found in
  // service info response" without it.
  asio::awaitable<Reply<std::string>> get_server_version() const;
  // The `chain` text of the service information; NotFound "chain not found in service info
  // response" without it.
  asio::awaitable<Reply<std::string>> get_chain_name() const;
  // The latest version when none is given; NotFound "no object returned" when the reply has no object.
  asio::awaitable<Reply<types::Object>> get_object(types::ObjectID object_id,
                                                   std::optional<std::uint64_t> version) const;
  // The latest checkpoint when no sequence number is given; NotFound "no checkpoint returned".
  asio::awaitable<Reply<types::CertifiedCheckpointSummary>> get_checkpoint(
      std::optional<std::uint64_t> sequence_number) const;
  // The current epoch when none is given; nothing when the reply carries no epoch.
  asio::awaitable<Reply<std::optional<types::EpochInfo>>> get_epoch(std::optional<std::uint64_t> epoch) const;
  // The "model_architecture_version" attribute of the current protocol configuration
  // (architecture_version_from_reply).
  asio::awaitable<Reply<std::uint64_t>> get_architecture_version() const;
  // NotFound "protocol version not found".
  asio::awaitable<Reply<std::uint64_t>> get_protocol_version() const;
  asio::awaitable<Reply<types::SystemState>> get_latest_system_state() const;
  // The balance in shannons; NotFound "balance not found in response".
  asio::awaitable<Reply<std::uint64_t>> get_balance(types::VornAddress owner) const;
  // NotFound "transaction not found" when the reply has no transaction.
  asio::awaitable<Reply<TransactionQueryResult>> get_transaction(types::TransactionDigest digest) const;
  // One page of targets; no page token is ever sent.
  asio::awaitable<Reply<types::TargetPage>> list_targets(TargetQuery query) const;
  // The node's default read mask applies; nothing when the reply carries no challenge.
  asio::awaitable<Reply<std::optional<types::ChallengeInfo>>> get_challenge(std::string challenge_id) const;
  // One page of challenges; neither a page token nor a read mask is sent.
  asio::awaitable<Reply<types::ChallengePage>> list_challenges(ChallengeQuery query) const;

  // Submits a signed transaction as it is (its signatures are not verified here); no wait.
  // Data that failed its wire check is refused before anything is sent: InvalidArgument with
  // the check's text.
  asio::awaitable<Reply<ExecuteTransactionResult>> execute_transaction(
      WireChecked<types::SignedTransaction> transaction) const;
  // Dry-runs unsigned data: no signature is sent, no wait; refused as above.
  asio::awaitable<Reply<SimulationResult>> simulate_transaction(WireChecked<types::TransactionData> data) const;

  // The owned objects, page by page on a copy of the call; makes no call before the first
  // item is asked for. The query is sent on every page with the listing's default read mask.
  OwnedCoreObjectStream list_owned_objects(const OwnedObjectQuery& query) const;

 private:
  UnaryCall call_;
};

}  // namespace vorn::client
