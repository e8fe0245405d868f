/*
 * Scripts the node side of SDK client tests inside the process. FakeCalls answers each call path
 * from a per-path queue, then from a per-path default, and logs every call along with whether it
 * finished or was cancelled. ScriptedExecution answers executions with encoded effects and opens
 * checkpoint feeds that name the last submitted digest. The free helpers encode replies and build
 * request data. SdkClient::reset installs a new call table, counters and lock, and within builds
 * clients over whatever reset installed last.
 */
#include "scripted_node.h"

#include "convert/core_to_wire.h"
#include "rpc/decode.h"

namespace vorn::sdk::testing {

using namespace std::chrono_literals;
using client::CallReply;
using net::Status;

asio::awaitable<base::Result<CallReply, Status>> FakeCalls::handle(std::string path, std::string request) {
  Scripted scripted;
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    // The index is this call's slot in the log. It is taken under the same lock as the push, so
    // concurrent calls get distinct slots.
    index = log_.size();
    log_.push_back({path, request});
    auto& queue = scripts_[path];
    if (!queue.empty()) {
      scripted = std::move(queue.front());
      queue.pop_front();
    } else if (auto found = defaults_.find(path); found != defaults_.end()) {
      scripted = found->second;
    }
  }
  // Raises most_in_flight_ to the new count. A failed compare-exchange reloads most, and the loop
  // stops once a value at least as high is stored; for example, calls racing at 3 and 4 leave 4.
  int now = ++in_flight_;
  int most = most_in_flight_.load();
  while (now > most && !most_in_flight_.compare_exchange_weak(most, now)) {
  }
  // The destructor runs on every exit, including when the coroutine is destroyed during its delay
  // because the caller cancelled it. completed is still false then, so the entry is marked
  // cancelled.
  struct Ending {
    FakeCalls* self;
    std::size_t index;
    bool completed = false;
    ~Ending() {
      std::lock_guard lock(self->mutex_);
      self->log_[index].finished = true;
      self->log_[index].cancelled = !completed;
      --self->in_flight_;
    }
  } ending{this, index};
  if (scripted.delay > 0ms) co_await runtime::sleep_for(scripted.delay);
  ending.completed = true;
  co_return scripted.reply;
}

// The digest is used as both the transaction digest and the effects digest, and the fees add up to
// the total (1+2+3=6). A failed execution also carries an insufficient-gas error.
std::string effects_reply(const std::string& digest, bool success) {
  rpc::ExecuteTransactionResponse reply;
  auto* transaction = reply.mutable_transaction();
  transaction->set_digest(digest);
  auto* effects = transaction->mutable_effects();
  effects->mutable_status()->set_success(success);
  if (!success) {
    effects->mutable_status()->mutable_error()->set_kind(rpc::INSUFFICIENT_GAS);
    effects->mutable_status()->mutable_error()->set_description("gas budget too low");
  }
  effects->set_epoch(1);
  auto* fee = effects->mutable_fee();
  fee->set_base_fee(1);
  fee->set_operation_fee(2);
  fee->set_value_fee(3);
  fee->set_total_fee(6);
  effects->set_transaction_digest(digest);
  effects->set_lamport_version(9);
  return rpc::encode(reply);
}

namespace {

class ScriptedExecution final : public client::ExecutionNode {
 public:
  ScriptedExecution(ExecutionScript script, std::shared_ptr<ExecutionCounters> counters)
      : script_(script), counters_(std::move(counters)), digest_(std::make_shared<std::string>()) {}

  class Feed final : public client::CheckpointFeed {
   public:
    Feed(std::shared_ptr<std::string> digest, bool list, std::shared_ptr<ExecutionCounters> counters)
        : digest_(std::move(digest)), list_(list), counters_(std::move(counters)) {
      ++counters_->feeds_alive;
      ++counters_->feeds_opened;
    }
    ~Feed() override { --counters_->feeds_alive; }
    asio::awaitable<Item> next() override {
      // With list_digest set, the first item comes after 1ms. Every later item, and every item
      // when it is not set, waits an hour, which leaves the feed pending until it is destroyed.
      co_await runtime::sleep_for(list_ && !sent_ ? 1ms : 1h);
      sent_ = true;
      rpc::SubscribeCheckpointsResponse message;
      // The shared digest is read at send time, so the checkpoint names whatever transaction
      // execute_transaction stored last.
      message.mutable_checkpoint()->add_transactions()->set_digest(*digest_);
      co_return std::optional<std::string>(rpc::encode(message));
    }

   private:
    std::shared_ptr<std::string> digest_;
    bool list_;
    bool sent_ = false;
    std::shared_ptr<ExecutionCounters> counters_;
  };

  asio::awaitable<base::Result<std::unique_ptr<client::CheckpointFeed>, Status>> subscribe_checkpoints(
      std::string) override {
    co_return std::unique_ptr<client::CheckpointFeed>(new Feed(digest_, script_.list_digest, counters_));
  }

  asio::awaitable<base::Result<CallReply, Status>> execute_transaction(std::string request) override {
    ++counters_->submissions;
    auto decoded = rpc::decode<rpc::ExecuteTransactionRequest>(request);
    *digest_ = decoded.ok() ? decoded->transaction().digest() : "";
    // Without answer the reply waits an hour, so the client's wait limit or a cancellation is what
    // ends the call.
    if (!script_.answer) co_await runtime::sleep_for(1h);
    co_return CallReply{effects_reply(*digest_, script_.success), {}};
  }

 private:
  ExecutionScript script_;
  std::shared_ptr<ExecutionCounters> counters_;
  std::shared_ptr<std::string> digest_;
};

}  // namespace

types::Object coin(std::uint8_t id, std::uint64_t balance, const types::VornAddress& owner) {
  std::vector<std::uint8_t> bytes(8);
  // Writes the balance little-endian into the coin's 8 content bytes; for example, 258 gives 02 01
  // 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(balance >> (8 * i));
  return types::Object(types::ObjectData::new_with_id(filled<types::ObjectID>(id), types::ObjectType::Coin,
                                                      types::Version{3}, bytes),
                       types::Owner::address_owner(owner), filled<types::TransactionDigest>(0x44));
}

std::string page(const std::vector<types::Object>& objects, std::optional<std::string> token) {
  rpc::ListOwnedObjectsResponse reply;
  for (const auto& object : objects) *reply.add_objects() = convert::object_to_wire(object);
  if (token) reply.set_next_page_token(*token);
  return rpc::encode(reply);
}

std::string service_info(std::optional<std::string> server, std::optional<std::string> chain) {
  rpc::GetServiceInfoResponse reply;
  if (server) reply.set_server(*server);
  if (chain) reply.set_chain(*chain);
  return rpc::encode(reply);
}

std::uint32_t page_size_of(const std::string& request) {
  auto decoded = rpc::decode<rpc::ListTargetsRequest>(request);
  return decoded.ok() ? decoded->page_size() : 0;
}

asio::awaitable<TargetsResult> targets_page(VornClient client, std::uint32_t page_size) {
  client::TargetQuery query;
  query.page_size = page_size;
  co_return co_await client.call(&client::Client::list_targets, std::move(query));
}

std::function<asio::awaitable<DataResult>(VornClient)> build_data(types::VornAddress sender,
                                                                  std::optional<types::ObjectRef> gas) {
  return [sender, gas](VornClient client) -> asio::awaitable<DataResult> {
    types::TransactionKind kind{types::kind::SetCommissionRate{5}};
    co_return co_await client.build_transaction_data(std::move(kind), sender, gas);
  };
}

void SdkClient::reset(ExecutionScript execution) {
  // Fresh shared objects on each reset, so clients built before it keep the old call table,
  // counters and lock.
  calls_ = std::make_shared<FakeCalls>();
  counters_ = std::make_shared<ExecutionCounters>();
  lock_ = VornClient::FullNode::new_lock();
  execution_ = execution;
  client_.emplace(within(client::kCheckpointWaitLimit));
}

VornClient SdkClient::within(Clock::duration limit) {
  // The factory copies these, so every execution node it makes shares these counters and this
  // script even after reset replaces the fixture's.
  auto counters = counters_;
  auto execution = execution_;
  return VornClient(std::make_shared<VornClient::FullNode>(
      calls_->call(),
      [execution, counters] {
        return std::unique_ptr<client::ExecutionNode>(new ScriptedExecution(execution, counters));
      },
      limit, lock_));
}

}  // namespace vorn::sdk::testing
