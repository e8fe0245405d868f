// The query client and the owned-object listing over a real channel, against the fake full
// node: the requests as the node receives them, and pages that the node answers.
#include <gtest/gtest.h>

#include "client/query_client.h"
#include "fake_calls.h"
#include "rpc/methods.h"
#include "support/double_process.h"
#include "support/run_awaitable.h"

namespace vorn::client {
namespace {

using Json = nlohmann::json;
using vorn::testing::run_awaitable;

// Lowercase hex of each byte, high nibble first, so encoded replies can be passed to the fake node
// through JSON.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Each test starts its own fake node process and a Client over a channel to its address. A failed
// start or channel creation stops the test in SetUp.
struct FakeNode : ::testing::Test {
  void SetUp() override {
    node = vorn::testing::DoubleProcess::start("fake_node.py");
    ASSERT_NE(node, nullptr);
    auto channel = net::ChannelClient::create(node->address());
    ASSERT_TRUE(channel.ok());
    client = std::make_unique<Client>(channel_call(std::move(channel).value()));
  }
  // The decoded text of the index-th request in the node's log, or empty when that entry has none.
  // An index past the end records a failure, and then at() throws.
  std::string decoded(std::size_t index) {
    auto log = node->log();
    EXPECT_GT(log.size(), index);
    return log.at(index).value("decoded", std::string());
  }
  std::unique_ptr<vorn::testing::DoubleProcess> node;
  std::unique_ptr<Client> client;
};

// Each query the node cannot answer fails with its own NotFound message, and the decoded request
// shows the fields and read-mask paths the client sent, in order.
TEST_F(FakeNode, RequestsAsTheNodeReceivesThem) {
  auto object = run_awaitable(client->get_object(types::ObjectID::zero(), 0));
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error(), net::Status(net::Code::NotFound, "no object returned"));
  EXPECT_EQ(decoded(0),
            "object_id: \"0x" + std::string(64, '0') +
                "\" version: 0 read_mask { paths: \"object_id\" paths: \"version\" paths: \"digest\" "
                "paths: \"object_type\" paths: \"owner\" paths: \"contents\" paths: \"previous_transaction\" }");

  auto latest = run_awaitable(client->get_checkpoint(std::nullopt));
  ASSERT_FALSE(latest.ok());
  EXPECT_EQ(latest.error(), net::Status(net::Code::NotFound, "no checkpoint returned"));
  EXPECT_EQ(decoded(1), "read_mask { paths: \"summary\" paths: \"signature\" }");
  ASSERT_FALSE(run_awaitable(client->get_checkpoint(0)).ok());
  EXPECT_EQ(decoded(2), "sequence_number: 0 read_mask { paths: \"summary\" paths: \"signature\" }");

  auto state = run_awaitable(client->get_latest_system_state());
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), net::Status(net::Code::NotFound, "epoch not found in get system state response"));
  EXPECT_EQ(decoded(3), "read_mask { paths: \"system_state\" paths: \"epoch\" }");

  auto version = run_awaitable(client->get_protocol_version());
  ASSERT_FALSE(version.ok());
  EXPECT_EQ(version.error(), net::Status(net::Code::NotFound, "protocol version not found"));
  EXPECT_EQ(decoded(4), "read_mask { paths: \"epoch\" paths: \"protocol_config.protocol_version\" }");

  auto balance = run_awaitable(client->get_balance(types::VornAddress::zero()));
  ASSERT_FALSE(balance.ok());
  EXPECT_EQ(balance.error(), net::Status(net::Code::NotFound, "balance not found in response"));
  // The balance request carries the zero address as 64 hex digits without the 0x prefix that the
  // object id above has.
  EXPECT_EQ(decoded(5), "owner: \"" + std::string(64, '0') + "\"");
}

TEST_F(FakeNode, PagesFromTheNodeThenItsFailure) {
  rpc::ListOwnedObjectsResponse first;
  *first.add_objects() = testing::wire_object(1);
  *first.add_objects() = testing::wire_object(2);
  first.set_next_page_token("next");
  rpc::ListOwnedObjectsResponse second;
  *second.add_objects() = testing::wire_object(3);
  second.set_next_page_token("");
  // Two pages and then a failing status with message "gone"; each scripted entry answers one
  // request, in order.
  node->script(std::string(rpc::methods::kListOwnedObjects),
               Json::array({{{"messages", {hex(first.SerializeAsString())}}},
                            {{"messages", {hex(second.SerializeAsString())}}},
                            {{"status", 14}, {"message", "gone"}}}));
  // Owner of 64 'a' characters, no type filter and page size 2; creating the stream sends nothing
  // yet.
  auto stream = std::make_shared<OwnedCoreObjectStream>(client->list_owned_objects(OwnedObjectQuery{
      std::string(64, 'a'), std::nullopt, 2}));
  EXPECT_TRUE(node->log().empty());  // nothing is asked before the first item

  std::vector<std::string> items;
  run_awaitable([stream, &items]() -> asio::awaitable<int> {
    // Collects ids for objects and the status message for a failing item, until next() yields
    // nothing.
    while (auto item = co_await stream->next()) {
      items.push_back(item->ok() ? (*item)->id()->to_string() : item->error().status_message());
    }
    co_return 0;
  }());
  // Three objects and then the failure, which ends the stream.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], "0x" + testing::hex_id(1));
  EXPECT_EQ(items[2], "0x" + testing::hex_id(3));
  EXPECT_EQ(items[3], "gone");
  auto log = node->log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[1].value("decoded", std::string()).find("page_token: \"next\""), std::string::npos);
  // The second page's token is empty, yet the client asks again with that empty token, and that
  // request is the one that meets the failure.
  EXPECT_NE(log[2].value("decoded", std::string()).find("page_token: \"\""), std::string::npos);
}

}  // namespace
}  // namespace vorn::client
