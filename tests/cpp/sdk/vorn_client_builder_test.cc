// The SDK client's builder: an unreachable full node is accepted (its channel
// connects lazily); an unreachable side service and a malformed endpoint are
// refused.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sdk/vorn_client.h"
#include "support/double_process.h"
#include "support/run_operation.h"

namespace vorn::sdk {
namespace {

using vorn::testing::run_operation;

TEST(SdkClientBuilder, AnUnreachableNodeIsFineAnUnreachableServiceIsNot) {
  using Built = base::Result<VornClient, Error>;
  int port = testing::free_port();
  auto lazy = run_operation([port]() -> asio::awaitable<Built> {
    co_return co_await VornClientBuilder().build("http://127.0.0.1:" + std::to_string(port));
  });
  ASSERT_TRUE(lazy.ok());
  EXPECT_TRUE(lazy.value->ok());
  // A side service that cannot be reached fails the build.
  auto build_with = [port](std::optional<std::string> VornClientBuilder::*service) {
    return run_operation([port, service]() -> asio::awaitable<Built> {
      VornClientBuilder builder;
      builder.*service = "http://127.0.0.1:" + std::to_string(port);
      co_return co_await builder.build("http://127.0.0.1:" + std::to_string(port));
    });
  };
  auto refused = build_with(&VornClientBuilder::scoring_url);
  ASSERT_TRUE(refused.ok());
  ASSERT_FALSE(refused.value->ok());
  EXPECT_EQ(refused.value->error().kind(), ErrorKind::RpcClientInit);
  EXPECT_TRUE(refused.value->error().message().starts_with("Error initializing RPC client: "));
  // The faucet's failure is the transport text alone.
  auto no_faucet = build_with(&VornClientBuilder::faucet_url);
  ASSERT_TRUE(no_faucet.ok());
  ASSERT_FALSE(no_faucet.value->ok());
  EXPECT_EQ(no_faucet.value->error().kind(), ErrorKind::Rpc);
  EXPECT_FALSE(no_faucet.value->error().message().empty());
  EXPECT_FALSE(no_faucet.value->error().message().starts_with("Error initializing RPC client: "));
  auto malformed = run_operation([]() -> asio::awaitable<Built> { co_return co_await VornClientBuilder().build(""); });
  ASSERT_FALSE(malformed.value->ok());
  EXPECT_TRUE(malformed.value->error().message().starts_with("Error initializing RPC client: status: Unknown"))
      << malformed.value->error().message();
}

}  // namespace
}  // namespace vorn::sdk
