// What the tests of the SDK client against the fake full node (tests/doubles)
// share: the fixture that starts the node and builds clients over one channel
// and one lock, the node's execution script and call log, and the signed
// transfer it executes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/channel_client.h"
#include "rpc/methods.h"
#include "runtime/fair_lock.h"
#include "sdk/vorn_client.h"
#include "sdk_records.h"
#include "support/double_process.h"

namespace vorn::sdk::testing {

using Json = nlohmann::json;

inline const std::string kSubscribe(rpc::methods::kSubscribeCheckpoints);
inline const std::string kExecute(rpc::methods::kExecuteTransaction);
inline const std::string kServiceInfo(rpc::methods::kGetServiceInfo);

class SdkClientAtNode : public ::testing::Test {
 protected:
  void SetUp() override;

  // A client over the same channel and lock whose executions wait at most
  // `limit` for their checkpoint.
  VornClient within(Clock::duration limit);

  // Tells the node how to answer executions and checkpoint subscriptions.
  void execution(Json script);

  // Signs and executes the signer's transfer (sign_and_execute) on a client
  // that waits at most `limit` for its checkpoint.
  EffectsResult execute_transfer(Clock::duration limit = std::chrono::seconds(10));

  // The node's log entries of `method`, in arrival order.
  std::vector<Json> calls_of(const std::string& method);

  std::unique_ptr<vorn::testing::DoubleProcess> node_;
  std::optional<net::ChannelClient> channel_;
  std::shared_ptr<runtime::FairLock> lock_ = VornClient::FullNode::new_lock();
  std::optional<VornClient> client_;
};

}  // namespace vorn::sdk::testing
