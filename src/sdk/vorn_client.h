// The SDK client: the full node's client behind a fair reader-writer lock,
// and the optional side-service clients behind a fair mutex each. Copies
// share the clients and the locks.
//
// Every unary full-node call takes the lock in write mode from before its
// request is built until its reply is converted, so the calls of one client
// (through any copy) run one at a time, in the order they asked. An
// operation asks when its coroutine first runs; a caller that starts
// operations on other threads and needs them served in the order it made
// them reserves the place first, on its own thread, with
// with_reserved_turn(). The lock is not re-entrant: code under a scope
// calls the channel or the query client directly, never another locked
// operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "client/execute_and_wait.h"
#include "client/query_client.h"
#include "net/channel_client.h"
#include "net/service_clients.h"
#include "net/status.h"
#include "runtime/fair_lock.h"
#include "sdk/error.h"
#include "sdk/keypair.h"
#include "types/effects.h"
#include "types/envelope.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/state_records.h"
#include "types/system_state.h"
#include "types/transaction.h"

namespace vorn::sdk {

// One unary call of the full node: the method path and the request's bytes;
// the reply's first message and metadata, or the status.
using NodeCall = client::UnaryCall;
// The node as one execution sees it, on its own copy of the channel.
using ExecutionNodes = std::function<std::unique_ptr<client::ExecutionNode>()>;

class VornClient;

// How an operation holds the full node's lock: one permit, or all of them.
enum class LockMode { read, write };

// Makes the SDK client. The full node's channel connects lazily, so an
// unreachable node does not fail construction; a malformed endpoint does,
// with Error::rpc_client_init and the status text.
//
// The scoring and administration services, then the faucet, are connected
// at once, in this order, when their endpoints are given; a failure keeps
// nothing and is Error::rpc_client_init with the transport text (the
// faucet's: Error::rpc with the transport text alone).
class VornClientBuilder {
 public:
  std::optional<std::string> scoring_url;
  std::optional<std::string> admin_url;
  std::optional<std::string> faucet_url;

  asio::awaitable<base::Result<VornClient, Error>> build(std::string rpc_url) const;
};

class VornClient {
 public:
  // The full node's client, its lock, and how long sign_and_execute waits
  // for the checkpoint after the execution reply. Full nodes made with the
  // same lock take their turns in one queue.
  struct FullNode {
    FullNode(NodeCall node_call, ExecutionNodes nodes,
             std::chrono::steady_clock::duration wait_limit = client::kCheckpointWaitLimit,
             std::shared_ptr<runtime::FairLock> shared_lock = new_lock())
        : lock(std::move(shared_lock)),
          query(std::move(node_call)),
          execution_nodes(std::move(nodes)),
          checkpoint_wait_limit(wait_limit) {}
    static std::shared_ptr<runtime::FairLock> new_lock() {
      return std::make_shared<runtime::FairLock>(runtime::FairLock::kWriterPermits);
    }
    std::shared_ptr<runtime::FairLock> lock;
    client::Client query;
    ExecutionNodes execution_nodes;
    std::chrono::steady_clock::duration checkpoint_wait_limit;
  };

  // The side services (each call runs under the service client's own mutex).
  struct SideServices {
    std::optional<net::ScoringClient> scoring;
    std::optional<net::AdminClient> admin;
    std::optional<net::FaucetClient> faucet;
  };

  // The full node reached through a channel client: every call and every
  // execution works on a copy of it (sharing its connection).
  static std::shared_ptr<FullNode> full_node_over(
      net::ChannelClient channel, std::chrono::steady_clock::duration wait_limit = client::kCheckpointWaitLimit,
      std::shared_ptr<runtime::FairLock> lock = FullNode::new_lock());

  explicit VornClient(std::shared_ptr<FullNode> full_node, SideServices services = {})
      : rpc_client_(std::move(full_node)),
        scoring_client_(std::move(services.scoring)),
        admin_client_(std::move(services.admin)),
        faucet_client_(std::move(services.faucet)) {}

  // A copy that holds a place in the full node's lock queue, taken now on
  // the calling thread (never waits): the first operation that locks the
  // full node through this copy, or through any copy made from it, waits
  // for that place instead of queueing when it runs. Later lock waits queue
  // as usual. A write place serves a read (keeping one permit once its turn
  // has come); a read place is given up by an operation that needs the
  // write lock, which then queues. A place never used is given up when the
  // last copy holding it is dropped, or its permits handed on when its turn
  // had come: it never blocks the lock beyond the life of those copies.
  VornClient with_reserved_turn(LockMode mode) const;
  // The same for the scoring, the administration or the faucet service's
  // mutex (the copy as it is when that service is not configured).
  VornClient with_reserved_scoring_turn() const;
  VornClient with_reserved_admin_turn() const;
  VornClient with_reserved_faucet_turn() const;

  // ---- version check ----
  // The server version (client::Client::get_server_version, under the lock)
  // checked against CLIENT_API_VERSION: Error::rpc for a failed query,
  // Error::version_mismatch for another version.
  asio::awaitable<base::Status<Error>> check_api_version() const;

  // ---- the full node's client under the lock ----
  // One operation of the full node's client with the lock held in write mode,
  // from before its request is built until its reply is converted:
  //   co_await sdk_client.call(&client::Client::get_balance, owner);
  // The arguments are kept by value until the operation runs.
  template <class T, class... Params, class... Args>
  asio::awaitable<T> call(asio::awaitable<T> (client::Client::*operation)(Params...) const, Args... args) const {
    auto guard = co_await lock_full_node(runtime::FairLock::kWriterPermits);
    co_return co_await (rpc_client_->query.*operation)(std::move(args)...);
  }

  // The owned objects: one read permit only while the query client is
  // copied; the pages are then fetched on the copy without any lock.
  asio::awaitable<client::OwnedCoreObjectStream> list_owned_objects(client::OwnedObjectQuery query) const;

  // Transaction data with its gas payment: the given reference unchanged
  // (no call), or the sender's largest coin (owner_coin). Only Error::data.
  asio::awaitable<base::Result<types::TransactionData, Error>> build_transaction_data(
      types::TransactionKind kind, types::VornAddress sender, std::optional<types::ObjectRef> gas) const;

  // ---- side services ----
  // Error::service_not_configured without a scoring endpoint (nothing is
  // sent); a status is Error::grpc with its short text.
  asio::awaitable<base::Result<net::ScoreResponse, Error>> score(net::ScoreRequest request) const;
  asio::awaitable<base::Result<bool, Error>> scoring_health() const;
  // The new epoch number.
  asio::awaitable<base::Result<std::uint64_t, Error>> advance_epoch() const;
  // Whether a faucet endpoint was given.
  bool has_faucet() const { return faucet_client_.has_value(); }
  // Error::service_not_configured without a faucet endpoint (nothing is
  // sent); a status is Error::rpc with its full text (net::Status::message).
  asio::awaitable<base::Result<net::GasResponse, Error>> request_gas(net::GasRequest request) const;

  // ---- execution ----
  // The full node's client executes and simulates through call():
  // client::Client::execute_transaction and simulate_transaction, whose data
  // is checked for a faithful wire form once, when its client::WireChecked
  // is made.
  //
  // Signs (before asking for the lock), submits and waits for the
  // transaction's checkpoint with the lock held throughout, at most the full
  // node's checkpoint wait limit after the execution reply. Error::grpc
  // with a status text for every failure but two: an execution that the
  // node reports as failed is Error::transaction_failed "{label} failed:
  // {status debug}", given once its checkpoint was seen; data without a
  // faithful wire form (convert::check_transaction_for_wire) is Error::bcs
  // with the check's text unchanged, refused before the lock is asked for and
  // before anything is sent.
  asio::awaitable<base::Result<types::TransactionEffects, Error>> sign_and_execute(types::TransactionData data,
                                                                                   Keypair signer,
                                                                                   std::string label) const;
  // A kind completed for the signer's address with the sender's largest coin
  // as gas (build_transaction_data: Error::data), then signed and executed
  // with the kind's name as label (sign_and_execute). No lock is held
  // between the two.
  asio::awaitable<base::Result<types::TransactionEffects, Error>> sign_and_execute_kind(types::TransactionKind kind,
                                                                                        Keypair signer) const;

 private:
  // The full node's lock with `permits`: the reserved place when this copy
  // has one still unused, else a new wait at the end of the queue.
  asio::awaitable<runtime::FairLock::Guard> lock_full_node(std::uint32_t permits) const;

  std::shared_ptr<FullNode> rpc_client_;
  std::optional<net::ScoringClient> scoring_client_;
  std::optional<net::AdminClient> admin_client_;
  std::optional<net::FaucetClient> faucet_client_;
  // A place reserved in the full node's queue, used once by whichever copy
  // locks first.
  std::shared_ptr<runtime::ReservedTurn> reserved_turn_;
};

}  // namespace vorn::sdk
