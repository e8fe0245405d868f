// What the SDK client refuses before anything reaches the fake full node: data
// without a faithful wire form, whether signed and executed, executed or
// simulated.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../types/sample_kinds.h"
#include "node_client.h"
#include "support/run_operation.h"

namespace vorn::sdk::testing {
namespace {

using namespace std::chrono_literals;
using vorn::testing::run_operation;

// A gas object with id bytes all 3, version 6 and digest bytes all 4.
types::ObjectRef gas_reference() {
  return types::ObjectRef{filled<types::ObjectID>(3), types::Version{6}, filled<types::ObjectDigest>(4)};
}

// Data that the wire cannot carry faithfully: a SubmitData distance score of
// two values, a genesis object whose 3 content bytes hold no id.
std::vector<std::pair<types::TransactionData, std::string>> unwritable(const Keypair& key) {
  // Sample 23 must hold a SubmitData kind, or std::get below throws.
  types::TransactionKind submit = types::testing::sample_kinds()[23];
  // Shape {2} holds two values where one is required; the dereference assumes create succeeded.
  std::get<types::kind::SubmitData>(submit.value).value.distance_score = *types::VornTensor::create({0.5f, 1.0f}, {2});
  types::kind::GenesisTransaction genesis;
  // Three content bytes are fewer than the 32 an ObjectID needs.
  genesis.value.objects.emplace_back(types::ObjectData{types::ObjectType::Coin, types::Version{1},
                                                       std::vector<std::uint8_t>{1, 2, 3}},
                                     types::Owner::immutable(), types::TransactionDigest{});
  return {
      {types::TransactionData::v1(std::move(submit), key.address(), {gas_reference()}),
       "distance score must be a one-value tensor"},
      {types::TransactionData::v1({std::move(genesis)}, key.address(), {gas_reference()}),
       "object contents of 3 bytes hold no 32-byte ObjectID"},
  };
}

TEST_F(SdkClientAtNode, DataWithoutAFaithfulWireFormIsRefusedBeforeAnythingIsSent) {
  // A 1 s wait limit, since none of these calls should get as far as a checkpoint wait.
  VornClient client = within(1s);
  for (auto& [data, text] : unwritable(signer())) {
    SCOPED_TRACE(text);
    auto executed = run_operation([client, data]() -> asio::awaitable<EffectsResult> {
      // Copied captures are const in this lambda, so the data is copied before it can be moved
      // into the call.
      types::TransactionData copy = data;
      Keypair key = signer();
      std::string label = "SubmitData";
      co_return co_await client.sign_and_execute(std::move(copy), std::move(key), std::move(label));
    });
    ASSERT_TRUE(executed.ok());
    ASSERT_FALSE(executed.value->ok());
    // The sign-and-execute path reports a Bcs error carrying the exact refusal text.
    EXPECT_EQ(executed.value->error().kind(), ErrorKind::Bcs);
    EXPECT_EQ(executed.value->error().message(), text);

    using Submitted = base::Result<client::ExecuteTransactionResult, net::Status>;
    auto submitted = run_operation([client, data]() -> asio::awaitable<Submitted> {
      // Signing happens locally, so the refusal has to come from the wire check on the signed
      // transaction.
      types::SignedTransaction signed_transaction = signer().sign_transaction(data);
      co_return co_await client.call(&client::Client::execute_transaction,
                                     client::WireChecked(std::move(signed_transaction)));
    });
    ASSERT_TRUE(submitted.ok());
    ASSERT_FALSE(submitted.value->ok());
    EXPECT_EQ(submitted.value->error().code(), net::Code::InvalidArgument);
    // The raw calls report the same text inside an InvalidArgument status.
    EXPECT_EQ(submitted.value->error().status_message(), text);

    using Simulated = base::Result<client::SimulationResult, net::Status>;
    auto simulated = run_operation([client, data]() -> asio::awaitable<Simulated> {
      types::TransactionData copy = data;
      co_return co_await client.call(&client::Client::simulate_transaction, client::WireChecked(std::move(copy)));
    });
    ASSERT_TRUE(simulated.ok());
    ASSERT_FALSE(simulated.value->ok());
    EXPECT_EQ(simulated.value->error().code(), net::Code::InvalidArgument);
    EXPECT_EQ(simulated.value->error().status_message(), text);
  }
  // An empty node log over both cases and all three paths shows every refusal happened before
  // sending.
  EXPECT_EQ(node_->log(), Json::array());
}

}  // namespace
}  // namespace vorn::sdk::testing
