#include "sdk/vorn_client.h"

#include <optional>
#include <utility>

#include "client/channel_execution_node.h"
#include "client/unary_message.h"
#include "convert/effects.h"
#include "net/rpc_error.h"
#include "rpc/methods.h"
#include "rpc/requests.h"
#include "sdk/version_checks.h"
#include "types/execution_status.h"

namespace vorn::sdk {
namespace {

using net::Code;
using net::Status;

asio::awaitable<base::Result<rpc::GetServiceInfoResponse, Status>> service_info(const NodeCall& call) {
  auto reply = co_await client::unary_message<rpc::GetServiceInfoResponse>(call, rpc::methods::kGetServiceInfo,
                                                                          rpc::GetServiceInfoRequest());
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return std::move(reply->message);
}

asio::awaitable<base::Result<std::string, Status>> server_version_unlocked(const NodeCall& call) {
  auto info = co_await service_info(call);
  if (!info.ok()) co_return base::fail(std::move(info).error());
  if (!info->has_server()) co_return base::fail(Status(Code::NotFound, "server_version not found in service info response"));
  co_return info->server();
}

// The effects of an execution reply, converted; a failure is the status of
// a reply that does not convert.
base::Result<types::TransactionEffects, Status> effects_of(const client::ExecuteReply& reply) {
  const auto& message = reply.message;
  auto failed = [&](const convert::TryFromProtoError& error) {
    return base::fail(net::status_from_error_with_metadata(error.message(), error.debug(), reply.metadata));
  };
  if (!message.has_transaction()) return failed(convert::TryFromProtoError::missing("transaction"));
  if (!message.transaction().has_effects()) return failed(convert::TryFromProtoError::missing("effects"));
  auto client_side = convert::effects_from_wire(message.transaction().effects());
  if (!client_side.ok()) return failed(convert::TryFromProtoError::invalid("effects", std::move(client_side).error()));
  auto core = convert::effects_to_core(std::move(client_side).value());
  if (!core.ok()) return failed(convert::TryFromProtoError::invalid("effects", std::move(core).error()));
  return std::move(core).value();
}

asio::awaitable<base::Result<client::RawReply, Status>> call_over(net::ChannelClient channel, std::string path,
                                                                  std::string request) {
  auto reply = co_await channel.unary(std::move(path), std::move(request));
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return client::RawReply{std::move(reply->message), std::move(reply->metadata)};
}

}  // namespace

std::shared_ptr<VornClient::FullNode> VornClient::full_node_over(net::ChannelClient channel) {
  NodeCall call = [channel](std::string_view path, std::string request) {
    return call_over(channel, std::string(path), std::move(request));
  };
  ExecutionNodes nodes = [channel] {
    return std::unique_ptr<client::ExecutionNode>(new client::ChannelExecutionNode(channel));
  };
  return std::make_shared<FullNode>(std::move(call), std::move(nodes));
}

asio::awaitable<base::Result<VornClient, Error>> VornClientBuilder::build(std::string rpc_url) const {
  auto channel = net::ChannelClient::create(rpc_url);
  if (!channel.ok()) co_return base::fail(Error::rpc_client_init(channel.error().message()));
  co_return VornClient(VornClient::full_node_over(std::move(channel).value()));
}

asio::awaitable<base::Result<std::string, Status>> VornClient::get_server_version() const {
  auto guard = co_await rpc_client_->lock.write();
  co_return co_await server_version_unlocked(rpc_client_->call);
}

asio::awaitable<base::Result<std::string, Status>> VornClient::get_chain_name() const {
  auto guard = co_await rpc_client_->lock.write();
  auto info = co_await service_info(rpc_client_->call);
  if (!info.ok()) co_return base::fail(std::move(info).error());
  if (!info->has_chain()) co_return base::fail(Status(Code::NotFound, "chain not found in service info response"));
  co_return info->chain();
}

asio::awaitable<base::Status<Error>> VornClient::check_api_version() const {
  std::optional<base::Result<std::string, Status>> version;
  {
    // The query runs under this operation's own scope: the lock is not re-entrant.
    auto guard = co_await rpc_client_->lock.write();
    version.emplace(co_await server_version_unlocked(rpc_client_->call));
  }
  if (!version->ok()) co_return base::fail(Error::rpc(net::RpcError::from(version->error()).message()));
  co_return check_server_api_version(**version);
}

asio::awaitable<base::Result<std::uint64_t, Status>> VornClient::get_architecture_version() const {
  auto guard = co_await rpc_client_->lock.write();
  auto request = rpc::with_read_mask(rpc::GetEpochRequest(), rpc::architecture_version_read_mask());
  auto reply = co_await client::unary_message<rpc::GetEpochResponse>(rpc_client_->call, rpc::methods::kGetEpoch,
                                                                    std::move(request));
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return architecture_version_from_reply(reply->message);
}

asio::awaitable<base::Result<rpc::ListTargetsResponse, Status>> VornClient::list_targets(
    rpc::ListTargetsRequest request) const {
  auto guard = co_await rpc_client_->lock.write();
  auto reply = co_await client::unary_message<rpc::ListTargetsResponse>(rpc_client_->call,
                                                                       rpc::methods::kListTargets, std::move(request));
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return std::move(reply->message);
}

asio::awaitable<base::Result<rpc::GetChallengeResponse, Status>> VornClient::get_challenge(
    rpc::GetChallengeRequest request) const {
  auto guard = co_await rpc_client_->lock.write();
  auto reply = co_await client::unary_message<rpc::GetChallengeResponse>(
      rpc_client_->call, rpc::methods::kGetChallenge, std::move(request));
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return std::move(reply->message);
}

asio::awaitable<base::Result<rpc::ListChallengesResponse, Status>> VornClient::list_challenges(
    rpc::ListChallengesRequest request) const {
  auto guard = co_await rpc_client_->lock.write();
  auto reply = co_await client::unary_message<rpc::ListChallengesResponse>(
      rpc_client_->call, rpc::methods::kListChallenges, std::move(request));
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return std::move(reply->message);
}

asio::awaitable<base::Result<types::TransactionEffects, Error>> VornClient::sign_and_execute(
    types::TransactionData data, Keypair signer, std::string label) const {
  co_return co_await sign_and_execute_within(std::move(data), std::move(signer), std::move(label),
                                             client::kCheckpointWaitLimit);
}

asio::awaitable<base::Result<types::TransactionEffects, Error>> VornClient::sign_and_execute_within(
    types::TransactionData data, Keypair signer, std::string label, std::chrono::steady_clock::duration limit) const {
  // Signed before the lock is asked for.
  types::SignedTransaction signed_transaction = signer.sign_transaction(data);
  std::optional<base::Result<types::TransactionEffects, Status>> effects;
  {
    auto guard = co_await rpc_client_->lock.write();
    std::unique_ptr<client::ExecutionNode> node = rpc_client_->execution_nodes();
    auto executed = co_await client::execute_transaction_and_wait_for_checkpoint(
        *node, client::execute_request_for(signed_transaction), limit);
    if (!executed.ok()) {
      effects.emplace(base::fail(Status(Code::Internal, executed.error().message())));
    } else {
      effects.emplace(effects_of(*executed));
    }
  }
  if (!effects->ok()) co_return base::fail(Error::grpc(effects->error().message()));
  const types::ExecutionStatus& status = (*effects)->v1().status;
  if (!status.is_success()) co_return base::fail(Error::transaction_failed(types::execution_failed_text(label, status)));
  co_return std::move(*effects).value();
}

}  // namespace vorn::sdk
