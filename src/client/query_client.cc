/*
 * Client methods build a request, send it through the UnaryCall with call_and_decode, and check
 * that the reply holds the part they need before converting it. Transport and decode failures pass
 * through unchanged. A missing part becomes NotFound with a fixed text, and a failed conversion
 * becomes a status that keeps the reply's metadata. The owned-object listing instead returns a
 * lazy stream whose page calls hold a copy of the call. Execute and simulate check the data's wire
 * form before anything is sent.
 */
#include "client/query_client.h"

#include "client/architecture_version.h"
#include "client/execute_and_wait.h"
#include "convert/state_records.h"
#include "convert/system_state_models.h"
#include "rpc/decode.h"
#include "rpc/methods.h"
#include "rpc/requests.h"

namespace vorn::client {

namespace {

net::Status not_found(std::string text) { return net::Status(net::Code::NotFound, std::move(text)); }

// One page of the owned-object listing; the coroutine owns copies of its inputs.
asio::awaitable<base::Result<rpc::ListOwnedObjectsResponse, net::Status>> list_owned_objects_page(
    UnaryCall call, rpc::ListOwnedObjectsRequest request) {
  // Only the message is kept; the page's metadata is dropped.
  auto reply = co_await call_and_decode<rpc::ListOwnedObjectsResponse>(call, rpc::methods::kListOwnedObjects, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return std::move(reply->message);
}

// GetEpoch for `epoch` (the current one when none is given) with the epoch read mask.
asio::awaitable<Reply<rpc::GetEpochResponse>> epoch_reply(const UnaryCall& call, std::optional<std::uint64_t> epoch) {
  rpc::GetEpochRequest request;
  // An epoch of zero is still set explicitly, which differs from leaving the field unset.
  if (epoch) request.set_epoch(*epoch);
  request = rpc::with_read_mask(std::move(request), rpc::epoch_read_mask());
  auto reply = co_await call_and_decode<rpc::GetEpochResponse>(call, rpc::methods::kGetEpoch, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return std::move(reply->message);
}

// The service information (an empty request), as received.
asio::awaitable<Reply<rpc::GetServiceInfoResponse>> service_info(const UnaryCall& call) {
  rpc::GetServiceInfoRequest request;
  // Both the server and the chain queries make their own call; no reply is cached.
  auto reply = co_await call_and_decode<rpc::GetServiceInfoResponse>(call, rpc::methods::kGetServiceInfo, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return std::move(reply->message);
}

// The channel is taken by value, so the coroutine frame owns its own copy while it is suspended.
asio::awaitable<Reply<CallReply>> channel_unary(net::ChannelClient channel, std::string path, std::string request) {
  auto reply = co_await channel.unary(std::move(path), std::move(request));
  co_return reply;
}

}  // namespace

// Combines the conversion's message and debug text with the reply's metadata, so the failure
// carries what the reply came with.
net::Status conversion_status(const TryFromProtoError& error, const net::Metadata& metadata) {
  return net::status_from_error_with_metadata(error.message(), error.debug(), metadata);
}

UnaryCall channel_call(net::ChannelClient channel) {
  // The lambda owns the channel, and each call passes a copy of it to channel_unary.
  return [channel = std::move(channel)](std::string_view path, std::string request) {
    return channel_unary(channel, std::string(path), std::move(request));
  };
}

asio::awaitable<Reply<std::string>> Client::get_server_version() const {
  auto info = co_await service_info(call_);
  if (!info.ok()) co_return base::fail(std::move(info).error());
  // Presence is what is checked, so a present but empty text is returned as it is.
  if (!info->has_server()) co_return base::fail(not_found("server_version not found in service info response"));
  co_return info->server();
}

asio::awaitable<Reply<std::string>> Client::get_chain_name() const {
  auto info = co_await service_info(call_);
  if (!info.ok()) co_return base::fail(std::move(info).error());
  if (!info->has_chain()) co_return base::fail(not_found("chain not found in service info response"));
  co_return info->chain();
}

asio::awaitable<Reply<types::Object>> Client::get_object(types::ObjectID object_id,
                                                         std::optional<std::uint64_t> version) const {
  auto request = rpc::new_get_object_request(object_id);
  // Without a version, the request carries no version field.
  if (version) request.set_version(*version);
  *request.mutable_read_mask() = rpc::object_read_mask();
  auto reply = co_await call_and_decode<rpc::GetObjectResponse>(call_, rpc::methods::kGetObject, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  // A successful reply without an object becomes NotFound rather than an error of the call.
  if (!reply->message.has_object()) co_return base::fail(not_found("no object returned"));
  auto object = object_try_from_proto(reply->message.object());
  if (!object.ok()) co_return base::fail(conversion_status(object.error(), reply->metadata));
  co_return std::move(object).value();
}

asio::awaitable<Reply<types::CertifiedCheckpointSummary>> Client::get_checkpoint(
    std::optional<std::uint64_t> sequence_number) const {
  rpc::GetCheckpointRequest request;
  // Zero is sent as set; only absence leaves the field unset.
  if (sequence_number) request.set_sequence_number(*sequence_number);
  request = rpc::with_read_mask(std::move(request), rpc::checkpoint_read_mask());
  auto reply = co_await call_and_decode<rpc::GetCheckpointResponse>(call_, rpc::methods::kGetCheckpoint, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  if (!reply->message.has_checkpoint()) co_return base::fail(not_found("no checkpoint returned"));
  auto checkpoint = certified_checkpoint_summary_try_from_proto(reply->message.checkpoint());
  if (!checkpoint.ok()) co_return base::fail(conversion_status(checkpoint.error(), reply->metadata));
  co_return std::move(checkpoint).value();
}

asio::awaitable<Reply<std::optional<types::EpochInfo>>> Client::get_epoch(std::optional<std::uint64_t> epoch) const {
  auto reply = co_await epoch_reply(call_, epoch);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  // A reply without an epoch gives an empty optional rather than NotFound, unlike
  // get_protocol_version.
  if (!reply->has_epoch()) co_return std::nullopt;
  co_return convert::epoch_from_wire(reply->epoch());
}

asio::awaitable<Reply<std::uint64_t>> Client::get_architecture_version() const {
  // Asks for the current epoch under the architecture-version mask rather than through
  // epoch_reply. The reply's metadata is dropped, and parsing is left to
  // architecture_version_from_reply.
  auto request = rpc::with_read_mask(rpc::GetEpochRequest(), rpc::architecture_version_read_mask());
  auto reply = co_await call_and_decode<rpc::GetEpochResponse>(call_, rpc::methods::kGetEpoch, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return architecture_version_from_reply(reply->message);
}

asio::awaitable<Reply<std::uint64_t>> Client::get_protocol_version() const {
  auto reply = co_await epoch_reply(call_, std::nullopt);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  const auto& response = reply.value();
  // The epoch, its protocol configuration and its version must all be present, and each missing
  // level gives the same NotFound text.
  if (!response.has_epoch() || !response.epoch().has_protocol_config() ||
      !response.epoch().protocol_config().has_protocol_version()) {
    co_return base::fail(not_found("protocol version not found"));
  }
  co_return response.epoch().protocol_config().protocol_version();
}

asio::awaitable<Reply<types::SystemState>> Client::get_latest_system_state() const {
  auto request = rpc::with_read_mask(rpc::GetEpochRequest{}, rpc::system_state_read_mask());
  auto reply = co_await call_and_decode<rpc::GetEpochResponse>(call_, rpc::methods::kGetEpoch, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  const auto& response = reply->message;
  // A missing epoch and a missing system state give different NotFound texts.
  if (!response.has_epoch()) co_return base::fail(not_found("epoch not found in get system state response"));
  if (!response.epoch().has_system_state()) {
    co_return base::fail(not_found("system_state not found in get system state response"));
  }
  auto state = convert::system_state_from_wire(response.epoch().system_state());
  if (!state.ok()) {
    // A conversion failure here is Internal and carries no reply metadata, unlike
    // conversion_status used elsewhere.
    co_return base::fail(net::Status(net::Code::Internal,
                                     "system_state could not be converted to domain type: " + state.error().message()));
  }
  co_return std::move(state).value();
}

asio::awaitable<Reply<std::uint64_t>> Client::get_balance(types::VornAddress owner) const {
  rpc::GetBalanceRequest request;
  // The owner is sent as its hex text.
  request.set_owner(owner.to_hex());
  auto reply = co_await call_and_decode<rpc::GetBalanceResponse>(call_, rpc::methods::kGetBalance, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  // A reply without a balance becomes NotFound, while a present zero is returned.
  if (!reply->message.has_balance()) co_return base::fail(not_found("balance not found in response"));
  co_return reply->message.balance();
}

asio::awaitable<Reply<TransactionQueryResult>> Client::get_transaction(types::TransactionDigest digest) const {
  // The digest is sent as its text form, together with the transaction read mask.
  auto request = rpc::with_read_mask(rpc::with_digest(rpc::GetTransactionRequest(), digest.to_string()),
                                     rpc::transaction_read_mask());
  auto reply = co_await call_and_decode<rpc::GetTransactionResponse>(call_, rpc::methods::kGetTransaction, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  if (!reply->message.has_transaction()) co_return base::fail(not_found("transaction not found"));
  auto converted = transaction_query_result_try_from_proto(reply->message.transaction());
  if (!converted.ok()) co_return base::fail(conversion_status(converted.error(), reply->metadata));
  co_return std::move(converted).value();
}

asio::awaitable<Reply<types::TargetPage>> Client::list_targets(TargetQuery query) const {
  rpc::ListTargetsRequest request;
  // Query fields that are unset stay unset in the request; the status is moved out of the query,
  // which is taken by value.
  if (query.status) request.set_status(std::move(*query.status));
  if (query.epoch) request.set_epoch(*query.epoch);
  if (query.page_size) request.set_page_size(*query.page_size);
  *request.mutable_read_mask() = rpc::target_read_mask(query.read_mask);
  auto reply = co_await call_and_decode<rpc::ListTargetsResponse>(call_, rpc::methods::kListTargets, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  // The whole message is converted without a presence check.
  co_return convert::target_page_from_wire(reply->message);
}

asio::awaitable<Reply<std::optional<types::ChallengeInfo>>> Client::get_challenge(std::string challenge_id) const {
  auto request = rpc::with_challenge_id(rpc::GetChallengeRequest(), std::move(challenge_id));
  auto reply = co_await call_and_decode<rpc::GetChallengeResponse>(call_, rpc::methods::kGetChallenge, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  // A missing challenge gives an empty optional rather than NotFound.
  if (!reply->message.has_challenge()) co_return std::nullopt;
  co_return convert::challenge_from_wire(reply->message.challenge());
}

asio::awaitable<Reply<types::ChallengePage>> Client::list_challenges(ChallengeQuery query) const {
  rpc::ListChallengesRequest request;
  if (query.target_id) request.set_target_id(std::move(*query.target_id));
  if (query.status) request.set_status(std::move(*query.status));
  if (query.epoch) request.set_epoch(*query.epoch);
  if (query.page_size) request.set_page_size(*query.page_size);
  // Unlike list_targets, this request sets no read mask.
  auto reply = co_await call_and_decode<rpc::ListChallengesResponse>(call_, rpc::methods::kListChallenges, request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return convert::challenge_page_from_wire(reply->message);
}

asio::awaitable<Reply<ExecuteTransactionResult>> Client::execute_transaction(
    WireChecked<types::SignedTransaction> transaction) const {
  // Data that failed its wire check: nothing is sent.
  const base::Status<>& writable = transaction.check();
  // Data that failed the check becomes InvalidArgument with the check's text.
  if (!writable.ok()) co_return base::fail(net::Status(net::Code::InvalidArgument, writable.error().message()));
  auto request = execute_request_for(transaction.value());
  // No checkpoint is waited for: the reply is converted as soon as it arrives.
  auto reply = co_await call_and_decode<rpc::ExecuteTransactionResponse>(call_, rpc::methods::kExecuteTransaction,
                                                                         request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  auto converted = execute_transaction_response_try_from_proto(reply->message);
  if (!converted.ok()) co_return base::fail(conversion_status(converted.error(), reply->metadata));
  co_return std::move(converted).value();
}

asio::awaitable<Reply<SimulationResult>> Client::simulate_transaction(WireChecked<types::TransactionData> data) const {
  const base::Status<>& writable = data.check();
  // Uses the same check as execute_transaction, so data that cannot be written is never simulated.
  if (!writable.ok()) co_return base::fail(net::Status(net::Code::InvalidArgument, writable.error().message()));
  auto request = simulate_request_for(data.value());
  auto reply = co_await call_and_decode<rpc::SimulateTransactionResponse>(call_, rpc::methods::kSimulateTransaction,
                                                                          request);
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  auto converted = simulation_result_try_from_proto(reply->message);
  if (!converted.ok()) co_return base::fail(conversion_status(converted.error(), reply->metadata));
  co_return std::move(converted).value();
}

OwnedCoreObjectStream Client::list_owned_objects(const OwnedObjectQuery& query) const {
  rpc::ListOwnedObjectsRequest request;
  // The object type is sent as its name text.
  if (query.object_type) request.set_object_type(std::string(types::object_type_name(*query.object_type)));
  request.set_owner(query.owner);
  if (query.page_size) request.set_page_size(*query.page_size);
  // The page call holds its own copy of call_, so the stream does not refer back to this Client.
  PageCall page_call = [call = call_](rpc::ListOwnedObjectsRequest page_request) {
    return list_owned_objects_page(call, std::move(page_request));
  };
  // No page is requested here; the first call happens on the stream's first next.
  return OwnedCoreObjectStream(OwnedObjectStream(std::move(request), std::move(page_call)));
}

}  // namespace vorn::client
