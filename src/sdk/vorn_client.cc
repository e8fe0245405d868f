/*
 * Implements VornClient. Full-node calls go through lock_full_node, which waits on a reserved turn
 * when the copy carries one and otherwise queues on the shared FairLock; the with_reserved_*
 * methods return copies that carry such a reservation. The builder creates the channel, then
 * connects the scoring, admin and faucet services in that order and stops at the first error.
 * sign_and_execute checks the wire form, signs, and then executes under the write lock.
 * sign_and_execute_kind first picks gas through build_transaction_data, which lists coins while
 * holding a read permit only for the copy of the query client. Each side-service call fails with
 * service_not_configured when its client is absent.
 */
#include "sdk/vorn_client.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/channel_execution_node.h"
#include "client/wire_checked.h"
#include "net/rpc_error.h"
#include "sdk/owner_coins.h"
#include "sdk/version_checks.h"
#include "types/execution_status.h"

namespace vorn::sdk {
namespace {

using net::Status;

// A side service without its endpoint: nothing is sent.
Error not_configured(std::string_view endpoint) {
  return Error::service_not_configured("No " + std::string(endpoint) + " was provided when creating VornClient");
}

}  // namespace

std::shared_ptr<VornClient::FullNode> VornClient::full_node_over(net::ChannelClient channel,
                                                                 std::chrono::steady_clock::duration wait_limit,
                                                                 std::shared_ptr<runtime::FairLock> lock) {
  // Each call of nodes makes a new ChannelExecutionNode over the captured copy of the channel, so
  // every execution works on its own node object.
  ExecutionNodes nodes = [channel] {
    return std::unique_ptr<client::ExecutionNode>(new client::ChannelExecutionNode(channel));
  };
  // The query client gets a unary call built from the same channel that the execution nodes
  // capture.
  return std::make_shared<FullNode>(client::channel_call(channel), std::move(nodes), wait_limit, std::move(lock));
}

VornClient VornClient::with_reserved_turn(LockMode mode) const {
  // Write mode takes all kWriterPermits, so no reader can share the lock; read mode takes a single
  // permit.
  std::uint32_t permits = mode == LockMode::write ? runtime::FairLock::kWriterPermits : 1;
  VornClient copy = *this;
  // The place is reserved now, on the full node's shared lock. Only the copy receives it, so this
  // client's own reserved_turn_ is unchanged.
  copy.reserved_turn_ = std::make_shared<runtime::ReservedTurn>(rpc_client_->lock, permits);
  return copy;
}

VornClient VornClient::with_reserved_scoring_turn() const {
  VornClient copy = *this;
  // Only the copy's scoring client is replaced by one holding a reserved turn; without a scoring
  // client the copy is returned unchanged.
  if (scoring_client_) copy.scoring_client_.emplace(scoring_client_->with_reserved_turn());
  return copy;
}

VornClient VornClient::with_reserved_admin_turn() const {
  VornClient copy = *this;
  if (admin_client_) copy.admin_client_.emplace(admin_client_->with_reserved_turn());
  return copy;
}

VornClient VornClient::with_reserved_faucet_turn() const {
  VornClient copy = *this;
  if (faucet_client_) copy.faucet_client_.emplace(faucet_client_->with_reserved_turn());
  return copy;
}

asio::awaitable<runtime::FairLock::Guard> VornClient::lock_full_node(std::uint32_t permits) const {
  // reserved_turn_ stays set after its first use, so ReservedTurn::lock itself decides whether the
  // reserved place is still available for this wait.
  if (reserved_turn_) co_return co_await reserved_turn_->lock(permits);
  co_return co_await rpc_client_->lock->acquire(permits);
}

asio::awaitable<base::Result<VornClient, Error>> VornClientBuilder::build(std::string rpc_url) const {
  auto channel = net::ChannelClient::create(rpc_url);
  // A malformed rpc_url fails here, before any side service is contacted.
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
  if (faucet_url) {
    auto faucet = co_await net::FaucetClient::connect(*faucet_url);
    if (!faucet.ok()) co_return base::fail(Error::rpc(faucet.error().status_message()));
    services.faucet.emplace(std::move(faucet).value());
  }
  // Every build uses the default wait limit and a fresh lock, so clients from separate builds
  // never share a queue.
  co_return VornClient(VornClient::full_node_over(std::move(channel).value()), std::move(services));
}

asio::awaitable<base::Status<Error>> VornClient::check_api_version() const {
  // call holds the write lock only for the version query; the comparison afterwards runs without
  // the lock.
  auto version = co_await call(&client::Client::get_server_version);
  if (!version.ok()) co_return base::fail(Error::rpc(net::RpcError::from(version.error()).message()));
  co_return check_server_api_version(*version);
}

asio::awaitable<base::Result<types::TransactionEffects, Error>> VornClient::sign_and_execute(
    types::TransactionData data, Keypair signer, std::string label) const {
  // Data without a faithful wire form is refused before anything is sent
  // (the subscription included), with the check's own text.
  client::WireChecked checked(std::move(data));
  if (!checked.check().ok()) co_return base::fail(Error::bcs(checked.check().error().message()));
  // Signed before the lock is asked for.
  types::SignedTransaction signed_transaction = signer.sign_transaction(checked.value());
  // effects is optional because the result is produced inside the guard's scope and examined after
  // the lock is released.
  std::optional<base::Result<types::TransactionEffects, Status>> effects;
  {
    // Taking all writer permits shuts out every other full-node call until both execution and the
    // checkpoint wait have finished.
    auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
    std::unique_ptr<client::ExecutionNode> node = rpc_client_->execution_nodes();
    effects.emplace(co_await client::execute_and_wait_for_effects(*node, std::move(signed_transaction),
                                                                  rpc_client_->checkpoint_wait_limit));
  }
  // This runs after the guard's scope has ended, so converting errors never holds the lock.
  if (!effects->ok()) co_return base::fail(Error::grpc(effects->error().message()));
  const types::ExecutionStatus& status = (*effects)->v1().status;
  // A successful RPC can still report a failed execution; label names the transaction in that
  // text, for example "transfer failed: ...".
  if (!status.is_success())
    co_return base::fail(Error::transaction_failed(types::execution_failed_text(label, status)));
  co_return std::move(*effects).value();
}

asio::awaitable<base::Result<types::TransactionEffects, Error>> VornClient::sign_and_execute_kind(
    types::TransactionKind kind, Keypair signer) const {
  // The sender and label are read before kind and signer are moved below.
  types::VornAddress sender = signer.address();
  std::string label(kind.name());
  auto data = co_await build_transaction_data(std::move(kind), sender, std::nullopt);
  if (!data.ok()) co_return base::fail(std::move(data).error());
  co_return co_await sign_and_execute(std::move(data).value(), std::move(signer), std::move(label));
}

asio::awaitable<client::OwnedCoreObjectStream> VornClient::list_owned_objects(client::OwnedObjectQuery query) const {
  // The query client is copied under one read permit and then used outside the scope, so paging
  // the stream holds no lock.
  std::optional<client::Client> copy;
  {
    auto guard = co_await lock_full_node(1);
    copy.emplace(rpc_client_->query);
  }
  co_return copy->list_owned_objects(query);
}

asio::awaitable<base::Result<types::TransactionData, Error>> VornClient::build_transaction_data(
    types::TransactionKind kind, types::VornAddress sender, std::optional<types::ObjectRef> gas) const {
  // A gas reference that is given is used as is, with no call to the node.
  if (gas) co_return types::TransactionData::v1(std::move(kind), sender, {*gas});
  // owner_coin takes a VornClient by value; this copy shares the locks and clients of this one.
  VornClient self = *this;
  CoinListing listed = co_await owner_coin(std::move(self), sender, CoinChoice::largest);
  // gas_coin turns the listing into a coin reference for the sender, or into an Error.
  auto chosen = gas_coin(std::move(listed), sender);
  if (!chosen.ok()) co_return base::fail(std::move(chosen).error());
  co_return types::TransactionData::v1(std::move(kind), sender, {*chosen});
}

asio::awaitable<base::Result<net::ScoreResponse, Error>> VornClient::score(net::ScoreRequest request) const {
  // The check comes before any request, so a client without a scoring endpoint sends nothing.
  if (!scoring_client_) co_return base::fail(not_configured("scoring_url"));
  auto reply = co_await scoring_client_->score(std::move(request));
  if (!reply.ok()) co_return base::fail(Error::grpc(reply.error().short_message()));
  co_return std::move(reply).value();
}

asio::awaitable<base::Result<bool, Error>> VornClient::scoring_health() const {
  if (!scoring_client_) co_return base::fail(not_configured("scoring_url"));
  auto reply = co_await scoring_client_->health();
  if (!reply.ok()) co_return base::fail(Error::grpc(reply.error().short_message()));
  // Only the healthy flag is taken from the reply.
  co_return reply->healthy;
}

asio::awaitable<base::Result<std::uint64_t, Error>> VornClient::advance_epoch() const {
  if (!admin_client_) co_return base::fail(not_configured("admin_url"));
  auto reply = co_await admin_client_->advance_epoch();
  if (!reply.ok()) co_return base::fail(Error::grpc(reply.error().short_message()));
  // Only the epoch number is taken from the reply.
  co_return reply->epoch;
}

asio::awaitable<base::Result<net::GasResponse, Error>> VornClient::request_gas(net::GasRequest request) const {
  if (!faucet_client_) co_return base::fail(not_configured("faucet_url"));
  auto reply = co_await faucet_client_->request_gas(std::move(request));
  // Unlike scoring and admin, which use Error::grpc with the short text, the faucet reports
  // Error::rpc with the full status message.
  if (!reply.ok()) co_return base::fail(Error::rpc(reply.error().message()));
  co_return std::move(reply).value();
}

}  // namespace vorn::sdk
