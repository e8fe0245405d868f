// The SDK client: the full node's client behind a fair reader-writer lock,
// and the optional side-service clients behind a fair mutex each. Copies
// share the clients and the locks.
//
// Every unary full-node call takes the lock in write mode from before its
// request is built until its reply is converted, so the calls of one client
// (through any copy) run one at a time, in the order they asked. The lock
// is not re-entrant: code under a scope calls the channel or the query
// client directly, never another locked operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "client/execute_and_wait.h"
#include "net/channel_client.h"
#include "net/status.h"
#include "runtime/fair_lock.h"
#include "sdk/error.h"
#include "sdk/keypair.h"
#include "types/effects.h"
#include "types/envelope.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/transaction.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/state_service.pb.h"

namespace vorn::sdk {

// One unary call of the full node: the method path and the request's bytes;
// the reply's first message and metadata, or the status.
using NodeCall =
    std::function<asio::awaitable<base::Result<client::RawReply, net::Status>>(std::string_view path, std::string request)>;
// The node as one execution sees it, on its own copy of the channel.
using ExecutionNodes = std::function<std::unique_ptr<client::ExecutionNode>()>;

class VornClient;

// Makes the SDK client. The full node's channel connects lazily, so an
// unreachable node does not fail construction; a malformed endpoint does,
// with Error::rpc_client_init and the status text.
class VornClientBuilder {
 public:
  asio::awaitable<base::Result<VornClient, Error>> build(std::string rpc_url) const;
};

class VornClient {
 public:
  // The full node's client and its lock.
  struct FullNode {
    FullNode(NodeCall node_call, ExecutionNodes nodes) : call(std::move(node_call)), execution_nodes(std::move(nodes)) {}
    runtime::FairLock lock{runtime::FairLock::kWriterPermits};
    NodeCall call;
    ExecutionNodes execution_nodes;
  };

  // The full node reached through a channel client: every call and every
  // execution works on a copy of it (sharing its connection).
  static std::shared_ptr<FullNode> full_node_over(net::ChannelClient channel);

  explicit VornClient(std::shared_ptr<FullNode> full_node) : rpc_client_(std::move(full_node)) {}

  // The shared lock of the full-node client (for tests and diagnostics).
  runtime::FairLock& full_node_lock() const { return rpc_client_->lock; }

  // ---- service information ----
  // The `server` text of GetServiceInfo; NotFound "server_version not found
  // in service info response" without it.
  asio::awaitable<base::Result<std::string, net::Status>> get_server_version() const;
  // The `chain` text; NotFound "chain not found in service info response".
  asio::awaitable<base::Result<std::string, net::Status>> get_chain_name() const;
  // Error::rpc for a failed query, Error::version_mismatch for another version.
  asio::awaitable<base::Status<Error>> check_api_version() const;
  // The "model_architecture_version" attribute of the current protocol configuration.
  asio::awaitable<base::Result<std::uint64_t, net::Status>> get_architecture_version() const;

  // ---- state service pass-through ----
  asio::awaitable<base::Result<rpc::ListTargetsResponse, net::Status>> list_targets(rpc::ListTargetsRequest request) const;
  asio::awaitable<base::Result<rpc::GetChallengeResponse, net::Status>> get_challenge(rpc::GetChallengeRequest request) const;
  asio::awaitable<base::Result<rpc::ListChallengesResponse, net::Status>> list_challenges(
      rpc::ListChallengesRequest request) const;

  // ---- execution ----
  // Signs (before asking for the lock), submits and waits for the
  // transaction's checkpoint with the lock held throughout. Error::grpc
  // with a status text for every failure but one: an execution that the
  // node reports as failed is Error::transaction_failed "{label} failed:
  // {status debug}", given once its checkpoint was seen.
  asio::awaitable<base::Result<types::TransactionEffects, Error>> sign_and_execute(types::TransactionData data,
                                                                                  Keypair signer,
                                                                                  std::string label) const;
  // The same with another wait limit (tests only; callers get 30 s).
  asio::awaitable<base::Result<types::TransactionEffects, Error>> sign_and_execute_within(
      types::TransactionData data, Keypair signer, std::string label, std::chrono::steady_clock::duration limit) const;

 private:
  std::shared_ptr<FullNode> rpc_client_;
};

}  // namespace vorn::sdk
