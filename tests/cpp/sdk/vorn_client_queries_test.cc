// The SDK client's checks and queries over a scripted node: the API version check and
// the service information's texts, the architecture version, and the side services
// when none was configured (the gas chosen for a transaction is in vorn_client_gas_test.cc).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/decode.h"
#include "rpc/methods.h"
#include "scripted_node.h"
#include "support/run_operation.h"

namespace vorn::sdk::testing {
namespace {

using namespace std::chrono_literals;
using client::CallReply;
using net::Code;
using net::Status;
using vorn::testing::run_operation;

// Each case scripts one service-info reply and checks the version check's outcome.
TEST_F(SdkClient, ApiVersionCheck) {
  const std::string path(rpc::methods::kGetServiceInfo);
  struct Case {
    base::Result<CallReply, Status> reply;
    std::optional<std::string> error;
  };
  std::vector<Case> cases;
  // A bare version equal to the client's passes.
  cases.push_back({CallReply{service_info("0.1.5"), {}}, std::nullopt});
  // A prefix up to a slash does not prevent a match, so "node/0.1.5" passes.
  cases.push_back({CallReply{service_info("node/0.1.5"), {}}, std::nullopt});
  // A different version after the prefix fails, and the server's text is quoted whole.
  cases.push_back({CallReply{service_info("node/0.1.6"), {}},
                   "Client/Server api version mismatch, client api version : 0.1.5, server api version : node/0.1.6"});
  // A missing server version fails with a not-found message even though the chain is present.
  cases.push_back({CallReply{service_info(std::nullopt, "testnet"), {}},
                   "Some requested entity was not found: server_version not found in service info response"});
  // An Unavailable status becomes this fixed text; its empty message plays no part.
  cases.push_back({base::fail(Status(Code::Unavailable, "")), "The service is currently unavailable"});
  for (auto& c : cases) {
    // One scripted reply per loop pass.
    calls_->script(path, Scripted{0ms, c.reply});
    auto outcome = run_operation([client = *client_]() -> asio::awaitable<base::Status<Error>> {
      co_return co_await client.check_api_version();
    });
    ASSERT_TRUE(outcome.ok());
    if (!c.error) {
      EXPECT_TRUE(outcome.value->ok()) << outcome.value->error().message();
    } else {
      ASSERT_FALSE(outcome.value->ok());
      EXPECT_EQ(outcome.value->error().message(), *c.error);
    }
  }
  // Every permit is back after all five checks, so none of them, failing or not, left the lock
  // held.
  EXPECT_EQ(lock_->available(), runtime::FairLock::kWriterPermits);
}

TEST_F(SdkClient, ServiceInfoTexts) {
  const std::string path(rpc::methods::kGetServiceInfo);
  // Replies are taken in call order: the first carries a chain, the other two carry no server
  // version.
  calls_->script(path, Scripted{0ms, CallReply{service_info("node/1", "testnet"), {}}});
  calls_->script(path, Scripted{0ms, CallReply{service_info(std::nullopt), {}}});
  calls_->script(path, Scripted{0ms, CallReply{service_info(std::nullopt), {}}});
  using Text = base::Result<std::string, Status>;
  auto chain = run_operation([c = *client_]() -> asio::awaitable<Text> {
    co_return co_await c.call(&client::Client::get_chain_name);
  });
  // The chain name comes from the first reply.
  EXPECT_EQ(**chain.value, "testnet");
  auto no_server = run_operation([c = *client_]() -> asio::awaitable<Text> {
    co_return co_await c.call(&client::Client::get_server_version);
  });
  // The second call finds no server version and reports it with this text.
  EXPECT_EQ(no_server.value->error().status_message(), "server_version not found in service info response");
  auto no_chain = run_operation([c = *client_]() -> asio::awaitable<Text> {
    co_return co_await c.call(&client::Client::get_chain_name);
  });
  // The third call finds no chain and reports NotFound.
  EXPECT_EQ(no_chain.value->error().code(), Code::NotFound);
  EXPECT_EQ(no_chain.value->error().status_message(), "chain not found in service info response");
}

TEST_F(SdkClient, ArchitectureVersionAsksForTheEpochAndItsProtocolConfiguration) {
  const std::string path(rpc::methods::kGetEpoch);
  rpc::GetEpochResponse reply;
  (*reply.mutable_epoch()->mutable_protocol_config()->mutable_attributes())["model_architecture_version"] = "+7";
  calls_->script(path, Scripted{0ms, CallReply{rpc::encode(reply), {}}});
  using Version = base::Result<std::uint64_t, Status>;
  auto outcome = run_operation([c = *client_]() -> asio::awaitable<Version> {
    co_return co_await c.call(&client::Client::get_architecture_version);
  });
  ASSERT_TRUE(outcome.value->ok());
  EXPECT_EQ(**outcome.value, 7u);
  auto request = rpc::decode<rpc::GetEpochRequest>(calls_->log().at(0).request);
  ASSERT_TRUE(request.ok());
  // The request names no epoch and, through its read mask, asks for exactly the epoch and its
  // protocol configuration, in that order.
  EXPECT_FALSE(request->has_epoch());
  ASSERT_EQ(request->read_mask().paths_size(), 2);
  EXPECT_EQ(request->read_mask().paths(0), "epoch");
  EXPECT_EQ(request->read_mask().paths(1), "protocol_config");
}

TEST_F(SdkClient, SideServicesWithoutEndpointsAreNotConfigured) {
  using Score = base::Result<net::ScoreResponse, Error>;
  auto score = run_operation([c = *client_]() -> asio::awaitable<Score> {
    net::ScoreRequest request;
    co_return co_await c.score(std::move(request));
  });
  ASSERT_FALSE(score.value->ok());
  // An unset scoring URL gives ServiceNotConfigured, and the message names the missing field.
  EXPECT_EQ(score.value->error().kind(), ErrorKind::ServiceNotConfigured);
  EXPECT_EQ(score.value->error().message(),
            "Service not configured: No scoring_url was provided when creating VornClient");
  using Epoch = base::Result<std::uint64_t, Error>;
  auto epoch = run_operation([c = *client_]() -> asio::awaitable<Epoch> { co_return co_await c.advance_epoch(); });
  ASSERT_FALSE(epoch.value->ok());
  EXPECT_EQ(epoch.value->error().message(),
            "Service not configured: No admin_url was provided when creating VornClient");
  // With no faucet URL, has_faucet is false.
  EXPECT_FALSE(client_->has_faucet());
  using Gas = base::Result<net::GasResponse, Error>;
  auto gas = run_operation([c = *client_]() -> asio::awaitable<Gas> {
    // The address is arbitrary, since the call must fail before using it.
    co_return co_await c.request_gas(net::GasRequest{"0x1"});
  });
  ASSERT_FALSE(gas.value->ok());
  EXPECT_EQ(gas.value->error().message(),
            "Service not configured: No faucet_url was provided when creating VornClient");
  // None of these calls reached the scripted node.
  EXPECT_TRUE(calls_->log().empty());
}

}  // namespace
}  // namespace vorn::sdk::testing
