// The SDK client's choice of gas over a scripted node: a given reference is used
// without a call; otherwise the first coin of the greatest balance over all the
// owner's pages; a listing failure and an owner without coins.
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

TEST_F(SdkClient, AGivenGasReferenceIsUsedWithoutAnyCall) {
  // The reference is used as given, so the empty log below shows that no listing call was made.
  types::ObjectRef gas{filled<types::ObjectID>(7), types::Version{1}, filled<types::ObjectDigest>(8)};
  auto [op, future] = start<DataResult>(build_data(filled<types::VornAddress>(1), gas));
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value->ok());
  EXPECT_EQ((*outcome.value)->gas(), std::vector<types::ObjectRef>{gas});
  EXPECT_TRUE(calls_->log().empty());
}

TEST_F(SdkClient, GasIsTheFirstCoinOfTheGreatestBalanceOverAllPages) {
  auto owner = filled<types::VornAddress>(0xab);
  const std::string path(rpc::methods::kListOwnedObjects);
  // Two pages: the first holds balances 5 and 9 and the token "next"; the second holds another 9
  // and a 3 and has no token. The tie at 9 goes to coin 2 because it was seen first.
  calls_->script(path, Scripted{0ms, CallReply{page({coin(1, 5, owner), coin(2, 9, owner)}, "next"), {}}});
  calls_->script(path, Scripted{0ms, CallReply{page({coin(3, 9, owner), coin(4, 3, owner)}, std::nullopt), {}}});
  auto [op, future] = start<DataResult>(build_data(owner, std::nullopt));
  auto outcome = future.get();
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value->ok()) << outcome.value->error().message();
  EXPECT_EQ((*outcome.value)->gas(), std::vector<types::ObjectRef>{*coin(2, 9, owner).compute_object_reference()});
  EXPECT_EQ((*outcome.value)->sender(), owner);
  auto log = calls_->log();
  ASSERT_EQ(log.size(), 2u);
  // The requests are logged in order, so the second one is the follow-up that carries the first
  // reply's token.
  auto first = rpc::decode<rpc::ListOwnedObjectsRequest>(log[0].request);
  auto second = rpc::decode<rpc::ListOwnedObjectsRequest>(log[1].request);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->owner(), owner.to_string());
  // The first page asks for the owner's coins, 100 at a time, with no token.
  EXPECT_EQ(first->page_size(), 100u);
  EXPECT_EQ(first->object_type(), "Coin");
  EXPECT_FALSE(first->has_page_token());
  EXPECT_EQ(second->page_token(), "next");
}

TEST_F(SdkClient, AListingFailureIsADataErrorAndNoCoinIsTheNoGasText) {
  auto owner = filled<types::VornAddress>(0xab);
  const std::string path(rpc::methods::kListOwnedObjects);
  // A failed listing returns the Unavailable status; the client wraps that status's text as a Data
  // error.
  calls_->script(path, Scripted{0ms, base::fail(Status(Code::Unavailable, "down"))});
  auto failed = start<DataResult>(build_data(owner, std::nullopt)).second.get();
  ASSERT_FALSE(failed.value->ok());
  EXPECT_EQ(failed.value->error().message(),
            "Data error: status: Unavailable, message: \"down\", details: [], metadata: MetadataMap { headers: {} }");
  // An empty last page leaves no candidate coin, which gives the no-gas text naming the owner's
  // address.
  calls_->script(path, Scripted{0ms, CallReply{page({}, std::nullopt), {}}});
  auto none = start<DataResult>(build_data(owner, std::nullopt)).second.get();
  ASSERT_FALSE(none.value->ok());
  EXPECT_EQ(none.value->error().message(), "Data error: No gas object found for address " + owner.to_string() +
                                               ". Please ensure the address has coins.");
}

}  // namespace
}  // namespace vorn::sdk::testing
