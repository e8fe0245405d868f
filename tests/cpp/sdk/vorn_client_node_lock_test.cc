// The SDK client's lock against the fake full node: held through the
// checkpoint wait, and released when the wait is cancelled (which cancels the
// subscription).
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "node_client.h"
#include "runtime/operation.h"
#include "support/run_operation.h"

namespace vorn::sdk::testing {
namespace {

using namespace std::chrono_literals;
using vorn::testing::run_operation;

TEST_F(SdkClientAtNode, TheLockIsHeldThroughTheWait) {
  execution({{"checkpoint", "after"}, {"after_delay", 0.4}});
  VornClient client = *client_;
  auto execution_done = std::async(std::launch::async, [this] { return execute_transfer(); });
  ASSERT_TRUE(eventually([&] { return calls_of(kExecute).size() == 1; }));
  auto name = run_operation([client]() -> asio::awaitable<base::Result<std::string, net::Status>> {
    co_return co_await client.call(&client::Client::get_chain_name);
  });
  auto executed = execution_done.get();
  ASSERT_TRUE(executed.ok()) << executed.error().message();
  auto info = calls_of(kServiceInfo);
  auto execute = calls_of(kExecute);
  ASSERT_EQ(info.size(), 1u);
  ASSERT_EQ(calls_of(kSubscribe).size(), 1u);
  // The query reached the node only once the wait had seen its checkpoint,
  // pushed 0.4 s after the execution request arrived (the subscription's own end is
  // logged by the node whenever it notices the client's cancellation).
  EXPECT_GE(info[0]["arrived"].get<double>(), execute[0]["arrived"].get<double>() + 0.35);
}

TEST_F(SdkClientAtNode, CancellingTheWaitCancelsTheSubscriptionAndReleasesTheLock) {
  execution({{"checkpoint", "never"}});
  VornClient client = *client_;
  auto done = std::make_shared<std::promise<runtime::Outcome<EffectsResult>>>();
  auto op = runtime::spawn([client] { return sign_and_execute(client); },
                           [done](runtime::Outcome<EffectsResult> outcome) { done->set_value(std::move(outcome)); });
  ASSERT_TRUE(eventually([&] {
    return calls_of(kExecute).size() == 1 && calls_of(kExecute)[0]["finished"].is_number();
  }));
  op->cancel();
  auto future = done->get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(future.get().cancelled);
  ASSERT_TRUE(eventually([&] { return calls_of(kSubscribe)[0]["finished"].is_number(); }));
  EXPECT_EQ(calls_of(kSubscribe)[0]["cancelled"], true);
  auto name = run_operation([client]() -> asio::awaitable<base::Result<std::string, net::Status>> {
    co_return co_await client.call(&client::Client::get_chain_name);
  });
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(calls_of(kServiceInfo).size(), 1u);
}

}  // namespace
}  // namespace vorn::sdk::testing
