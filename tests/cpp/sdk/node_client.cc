/*
 * Starts the fake node process, opens one channel to it, and hands out clients that share that
 * channel and one lock. SetUp must run before within, execution or calls_of, because each of them
 * dereferences node_ or channel_.
 */
#include "node_client.h"

#include <utility>

#include "support/run_operation.h"

namespace vorn::sdk::testing {

void SdkClientAtNode::SetUp() {
  node_ = vorn::testing::DoubleProcess::start("fake_node.py");
  ASSERT_NE(node_, nullptr);
  auto channel = net::ChannelClient::create(node_->address());
  ASSERT_TRUE(channel.ok());
  channel_.emplace(std::move(channel).value());
  // The default client is built through within, so it shares the channel and lock with any client
  // a test makes later.
  client_.emplace(within(client::kCheckpointWaitLimit));
}

VornClient SdkClientAtNode::within(Clock::duration limit) {
  return VornClient(VornClient::full_node_over(*channel_, limit, lock_));
}

void SdkClientAtNode::execution(Json script) {
  script["cmd"] = "execution";
  ASSERT_EQ(node_->command(script)["ok"], true);
}

EffectsResult SdkClientAtNode::execute_transfer(Clock::duration limit) {
  auto outcome = vorn::testing::run_operation([client = within(limit)] { return sign_and_execute(client); });
  if (!outcome.value) return base::fail(Error::data("the operation did not end"));
  return std::move(*outcome.value);
}

std::vector<Json> SdkClientAtNode::calls_of(const std::string& method) {
  std::vector<Json> calls;
  for (const auto& entry : node_->log()) {
    if (entry["method"] == method) calls.push_back(entry);
  }
  return calls;
}

}  // namespace vorn::sdk::testing
