#include "sdk/vorn_client.h"

#include <optional>
#include <utility>

#include "client/channel_execution_node.h"
#include "convert/core_to_wire.h"
#include "net/rpc_error.h"
#include "sdk/owner_coins.h"
#include "sdk/version_checks.h"
#include "types/execution_status.h"

namespace vorn::sdk {
namespace {

using net::Code;
using net::Status;

asio::awaitable<base::Result<std::string, Status>> server_version_unlocked(const client::Client& query) {
  auto info = co_await query.get_service_info();
  if (!info.ok()) co_return base::fail(std::move(info).error());
  if (!info->has_server())
    co_return base::fail(Status(Code::NotFound, "server_version not found in service info response"));
  co_return info->server();
}

}  // namespace

std::shared_ptr<VornClient::FullNode> VornClient::full_node_over(net::ChannelClient channel,
                                                                 std::chrono::steady_clock::duration wait_limit,
                                                                 std::shared_ptr<runtime::FairLock> lock) {
  ExecutionNodes nodes = [channel] {
    return std::unique_ptr<client::ExecutionNode>(new client::ChannelExecutionNode(channel));
  };
  return std::make_shared<FullNode>(client::channel_call(channel), std::move(nodes), wait_limit, std::move(lock));
}

VornClient VornClient::with_reserved_turn(LockMode mode) const {
  std::uint32_t permits = mode == LockMode::write ? runtime::FairLock::kWriterPermits : 1;
  VornClient copy = *this;
  copy.reserved_turn_ = std::make_shared<runtime::ReservedTurn>(rpc_client_->lock, permits);
  return copy;
}

VornClient VornClient::with_reserved_scoring_turn() const {
  VornClient copy = *this;
  if (scoring_client_) copy.scoring_client_.emplace(scoring_client_->with_reserved_turn());
  return copy;
}

VornClient VornClient::with_reserved_admin_turn() const {
  VornClient copy = *this;
  if (admin_client_) copy.admin_client_.emplace(admin_client_->with_reserved_turn());
  return copy;
}

asio::awaitable<runtime::FairLock::Guard> VornClient::lock_full_node(std::uint32_t permits) const {
  if (reserved_turn_) co_return co_await reserved_turn_->lock(permits);
  co_return co_await rpc_client_->lock->acquire(permits);
}

asio::awaitable<base::Result<VornClient, Error>> VornClientBuilder::build(std::string rpc_url) const {
  auto channel = net::ChannelClient::create(rpc_url);
  if (!channel.ok()) co_return base::fail(Error::rpc_client_init(channel.error().message()));
  VornClient::SideServices services;
  if (scoring_url) {
    auto scoring = co_await net::ScoringClient::connect(*scoring_url);
    if (!scoring.ok()) co_return base::fail(Error::rpc_client_init(scoring.error().status_message()));
    services.scoring.emplace(std::move(scoring).value());
  }
  if (admin_url) {
    auto admin = co_await net::AdminClient::connect(*admin_url);
    if (!admin.ok()) co_return base::fail(Error::rpc_client_init(admin.error().status_message()));
    services.admin.emplace(std::move(admin).value());
  }
  co_return VornClient(VornClient::full_node_over(std::move(channel).value()), std::move(services));
}

asio::awaitable<base::Result<std::string, Status>> VornClient::get_server_version() const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await server_version_unlocked(rpc_client_->query);
}

asio::awaitable<base::Result<std::string, Status>> VornClient::get_chain_name() const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  auto info = co_await rpc_client_->query.get_service_info();
  if (!info.ok()) co_return base::fail(std::move(info).error());
  if (!info->has_chain()) co_return base::fail(Status(Code::NotFound, "chain not found in service info response"));
  co_return info->chain();
}

asio::awaitable<base::Status<Error>> VornClient::check_api_version() const {
  std::optional<base::Result<std::string, Status>> version;
  {
    // The query runs under this operation's own scope: the lock is not re-entrant.
    auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
    version.emplace(co_await server_version_unlocked(rpc_client_->query));
  }
  if (!version->ok()) co_return base::fail(Error::rpc(net::RpcError::from(version->error()).message()));
  co_return check_server_api_version(**version);
}

asio::awaitable<base::Result<std::uint64_t, Status>> VornClient::get_architecture_version() const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  auto reply = co_await rpc_client_->query.get_protocol_attributes();
  if (!reply.ok()) co_return base::fail(std::move(reply).error());
  co_return architecture_version_from_reply(*reply);
}

asio::awaitable<base::Result<types::TargetPage, Status>> VornClient::list_targets(client::TargetQuery query) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.list_targets(std::move(query));
}

asio::awaitable<base::Result<std::optional<types::ChallengeInfo>, Status>> VornClient::get_challenge(
    std::string challenge_id) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_challenge(std::move(challenge_id));
}

asio::awaitable<base::Result<types::ChallengePage, Status>> VornClient::list_challenges(
    client::ChallengeQuery query) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.list_challenges(std::move(query));
}

asio::awaitable<base::Result<types::TransactionEffects, Error>> VornClient::sign_and_execute(
    types::TransactionData data, Keypair signer, std::string label) const {
  // Data without a faithful wire form is refused before anything is sent
  // (the subscription included), with the check's own text.
  base::Status<> writable = convert::check_transaction_for_wire(data);
  if (!writable.ok()) co_return base::fail(Error::bcs(writable.error().message()));
  // Signed before the lock is asked for.
  types::SignedTransaction signed_transaction = signer.sign_transaction(data);
  std::optional<base::Result<types::TransactionEffects, Status>> effects;
  {
    auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
    std::unique_ptr<client::ExecutionNode> node = rpc_client_->execution_nodes();
    rpc::ExecuteTransactionRequest request = client::execute_request_for(signed_transaction);
    std::chrono::steady_clock::duration limit = rpc_client_->checkpoint_wait_limit;
    auto executed = co_await client::execute_transaction_and_wait_for_checkpoint(*node, std::move(request), limit);
    if (!executed.ok()) {
      effects.emplace(base::fail(Status(Code::Internal, executed.error().message())));
    } else {
      auto converted = client::execute_transaction_response_try_from_proto(executed->message);
      if (!converted.ok()) {
        effects.emplace(base::fail(client::conversion_status(converted.error(), executed->metadata)));
      } else {
        effects.emplace(std::move(converted->effects));
      }
    }
  }
  if (!effects->ok()) co_return base::fail(Error::grpc(effects->error().message()));
  const types::ExecutionStatus& status = (*effects)->v1().status;
  if (!status.is_success())
    co_return base::fail(Error::transaction_failed(types::execution_failed_text(label, status)));
  co_return std::move(*effects).value();
}

}  // namespace vorn::sdk

namespace vorn::sdk {

asio::awaitable<base::Result<types::Object, Status>> VornClient::get_object(types::ObjectID object_id) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_object_internal(object_id, std::nullopt);
}

asio::awaitable<base::Result<types::Object, Status>> VornClient::get_object_with_version(types::ObjectID object_id,
                                                                                         std::uint64_t version) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_object_internal(object_id, version);
}

asio::awaitable<base::Result<std::uint64_t, Status>> VornClient::get_balance(types::VornAddress owner) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_balance(owner);
}

asio::awaitable<base::Result<std::optional<types::EpochInfo>, Status>> VornClient::get_epoch(
    std::optional<std::uint64_t> epoch) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_epoch(epoch);
}

asio::awaitable<base::Result<std::uint64_t, Status>> VornClient::get_protocol_version() const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_protocol_version();
}

asio::awaitable<base::Result<types::SystemState, Status>> VornClient::get_latest_system_state() const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_latest_system_state();
}

asio::awaitable<base::Result<types::CertifiedCheckpointSummary, Status>> VornClient::get_latest_checkpoint() const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_checkpoint_internal(std::nullopt);
}

asio::awaitable<base::Result<types::CertifiedCheckpointSummary, Status>> VornClient::get_checkpoint_summary(
    std::uint64_t sequence_number) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_checkpoint_internal(sequence_number);
}

asio::awaitable<base::Result<client::TransactionQueryResult, Status>> VornClient::get_transaction(
    types::TransactionDigest digest) const {
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.get_transaction(digest);
}

asio::awaitable<client::OwnedCoreObjectStream> VornClient::list_owned_objects(client::OwnedObjectQuery query) const {
  std::optional<client::Client> copy;
  {
    auto guard = co_await lock_full_node(1);
    copy.emplace(rpc_client_->query);
  }
  co_return copy->list_owned_objects(query);
}

asio::awaitable<base::Result<types::TransactionData, Error>> VornClient::build_transaction_data(
    types::TransactionKind kind, types::VornAddress sender, std::optional<types::ObjectRef> gas) const {
  if (gas) co_return types::TransactionData::v1(std::move(kind), sender, {*gas});
  VornClient self = *this;
  CoinListing listed = co_await owner_coin(std::move(self), sender, CoinChoice::largest);
  auto chosen = gas_coin(std::move(listed), sender);
  if (!chosen.ok()) co_return base::fail(std::move(chosen).error());
  co_return types::TransactionData::v1(std::move(kind), sender, {*chosen});
}

asio::awaitable<base::Result<net::ScoreResponse, Error>> VornClient::score(net::ScoreRequest request) const {
  if (!scoring_client_) {
    co_return base::fail(Error::service_not_configured("No scoring_url was provided when creating VornClient"));
  }
  auto reply = co_await scoring_client_->score(std::move(request));
  if (!reply.ok()) co_return base::fail(Error::grpc(reply.error().short_message()));
  co_return std::move(reply).value();
}

asio::awaitable<base::Result<bool, Error>> VornClient::scoring_health() const {
  if (!scoring_client_) {
    co_return base::fail(Error::service_not_configured("No scoring_url was provided when creating VornClient"));
  }
  auto reply = co_await scoring_client_->health();
  if (!reply.ok()) co_return base::fail(Error::grpc(reply.error().short_message()));
  co_return reply->healthy;
}

asio::awaitable<base::Result<std::uint64_t, Error>> VornClient::advance_epoch() const {
  if (!admin_client_) {
    co_return base::fail(Error::service_not_configured("No admin_url was provided when creating VornClient"));
  }
  auto reply = co_await admin_client_->advance_epoch();
  if (!reply.ok()) co_return base::fail(Error::grpc(reply.error().short_message()));
  co_return reply->epoch;
}

asio::awaitable<base::Result<client::ExecuteTransactionResult, Status>> VornClient::execute_transaction(
    types::SignedTransaction transaction) const {
  base::Status<> writable = convert::check_transaction_for_wire(transaction.data.transaction().intent_message.value);
  if (!writable.ok()) co_return base::fail(Status(Code::InvalidArgument, writable.error().message()));
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.execute_transaction(std::move(transaction));
}

asio::awaitable<base::Result<client::SimulationResult, Status>> VornClient::simulate_transaction(
    types::TransactionData data) const {
  base::Status<> writable = convert::check_transaction_for_wire(data);
  if (!writable.ok()) co_return base::fail(Status(Code::InvalidArgument, writable.error().message()));
  auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
  co_return co_await rpc_client_->query.simulate_transaction(std::move(data));
}

}  // namespace vorn::sdk
