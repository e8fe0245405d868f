// Paging through owned objects against scripted pages: laziness, the token rules, a failing
// page, an unconvertible object, the read mask, and a cancelled wait that loses nothing.
#include "client/owned_object_stream.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/log.h"
#include "client/query_client.h"
#include "fake_calls.h"
#include "rpc/debug_form.h"
#include "rpc/methods.h"
#include "support/run_awaitable.h"

namespace vorn::client {
namespace {

using testing::ScriptedCalls;
using vorn::testing::run_awaitable;

// One wire object per id, with a next-page token only when one is given, so nullopt and "" stay
// distinct on the wire.
rpc::ListOwnedObjectsResponse page(std::vector<std::uint8_t> ids, std::optional<std::string> token) {
  rpc::ListOwnedObjectsResponse reply;
  for (auto id : ids) *reply.add_objects() = testing::wire_object(id);
  if (token) reply.set_next_page_token(*token);
  return reply;
}

// Every item until the end, as "id-byte" texts for objects and "status: text" for statuses.
asio::awaitable<std::vector<std::string>> drain(OwnedCoreObjectStream stream) {
  // Records the last id byte of each object, which equals the id that was passed to wire_object.
  std::vector<std::string> items;
  while (auto item = co_await stream.next()) {
    if (item->ok()) {
      items.push_back(std::to_string((*item)->id()->bytes[31]));
    } else {
      items.push_back("status: " + item->error().message());
    }
  }
  co_return items;
}

struct OwnedObjects : ::testing::Test {
  std::shared_ptr<ScriptedCalls> script = std::make_shared<ScriptedCalls>();
  // Every call from this client goes to the shared script, which records the request and answers
  // in order for its path.
  Client client{testing::scripted_call(script)};

  // Parses the index-th recorded request back into a message. A parse failure is recorded as a
  // test failure, but the message is still returned.
  rpc::ListOwnedObjectsRequest sent(std::size_t index) {
    rpc::ListOwnedObjectsRequest message;
    EXPECT_TRUE(message.ParseFromString(script->requests.at(index).bytes));
    return message;
  }
  std::vector<std::string> run(const OwnedObjectQuery& query = {}) {
    return run_awaitable(drain(client.list_owned_objects(query)));
  }
};

TEST_F(OwnedObjects, ThreePagesInOrderWithTheirTokens) {
  script->reply(rpc::methods::kListOwnedObjects, page({1, 2}, "t1"));
  script->reply(rpc::methods::kListOwnedObjects, page({3}, "t2"));
  script->reply(rpc::methods::kListOwnedObjects, page({4, 5}, std::nullopt));
  // With owner hex_id(9), a Coin filter and page size 2, all three requests must repeat these
  // values and the full read mask; only the token changes.
  EXPECT_EQ(run(OwnedObjectQuery{testing::hex_id(9), types::ObjectType::Coin, 2}),
            (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  ASSERT_EQ(script->requests.size(), 3u);
  EXPECT_EQ(script->requests[0].path, "/vorn.rpc.StateService/ListOwnedObjects");
  EXPECT_FALSE(sent(0).has_page_token());
  EXPECT_EQ(sent(1).page_token(), "t1");
  EXPECT_EQ(sent(2).page_token(), "t2");
  for (std::size_t i = 0; i < 3; ++i) {
    const auto request_sent = sent(i);
    EXPECT_EQ(request_sent.owner(), testing::hex_id(9));
    EXPECT_EQ(request_sent.page_size(), 2u);
    EXPECT_EQ(request_sent.object_type(), "Coin");
    EXPECT_EQ(std::vector<std::string>(request_sent.read_mask().paths().begin(),
                                       request_sent.read_mask().paths().end()),
              (std::vector<std::string>{"object_id", "version", "digest", "object_type", "owner", "contents",
                                        "previous_transaction"}));
  }
}

TEST_F(OwnedObjects, TokenRules) {
  // No objects at all: one call, no items.
  script->reply(rpc::methods::kListOwnedObjects, page({}, std::nullopt));
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(script->requests.size(), 1u);

  // An empty token still asks for another page, sent with the empty token.
  script->requests.clear();
  script->reply(rpc::methods::kListOwnedObjects, page({1}, ""));
  script->reply(rpc::methods::kListOwnedObjects, page({2}, std::nullopt));
  EXPECT_EQ(run(), (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(script->requests.size(), 2u);
  // has_page_token tells an empty token that was sent apart from no token at all.
  EXPECT_TRUE(sent(1).has_page_token());
  EXPECT_EQ(sent(1).page_token(), "");

  // A page without objects ends the stream whatever its token says.
  script->requests.clear();
  script->reply(rpc::methods::kListOwnedObjects, page({1}, "t1"));
  script->reply(rpc::methods::kListOwnedObjects, page({}, "t2"));
  script->reply(rpc::methods::kListOwnedObjects, page({7}, std::nullopt));
  EXPECT_EQ(run(), (std::vector<std::string>{"1"}));
  // The third scripted page is never asked for.
  EXPECT_EQ(script->requests.size(), 2u);
}

TEST_F(OwnedObjects, AFailingPageIsYieldedOnceThenTheEnd) {
  script->reply(rpc::methods::kListOwnedObjects, page({1, 2}, "t1"));
  script->fail(rpc::methods::kListOwnedObjects, net::Status(net::Code::Unavailable, "node gone"));
  script->reply(rpc::methods::kListOwnedObjects, page({3}, std::nullopt));
  const auto items = run();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "1");
  EXPECT_EQ(items[1], "2");
  // The failure is yielded once, after the first page's objects, and no request follows it.
  EXPECT_EQ(items[2], "status: " + net::Status(net::Code::Unavailable, "node gone").message());
  EXPECT_EQ(script->requests.size(), 2u);
}

TEST_F(OwnedObjects, AnUnconvertibleObjectIsAnUnknownItemAndTheStreamGoesOn) {
  auto reply = page({1}, std::nullopt);
  auto bad = testing::wire_object(2);
  // A previous_transaction value that does not convert, so only the second object fails
  // conversion.
  bad.set_previous_transaction("0OIl");
  *reply.add_objects() = bad;
  *reply.add_objects() = testing::wire_object(3);
  script->reply(rpc::methods::kListOwnedObjects, reply);

  std::vector<std::string> events;
  // Captures Info messages, so the test can check that every object is logged.
  base::log::set_sink([&](const base::log::Event& e) {
    if (e.level == base::log::Level::Info) events.emplace_back(e.message);
  });
  auto stream = client.list_owned_objects(OwnedObjectQuery{});
  std::vector<OwnedCoreObjectStream::Item> items;
  run_awaitable([&]() -> asio::awaitable<int> {
    while (auto item = co_await stream.next()) items.push_back(std::move(*item));
    co_return 0;
  }());
  // Resetting the sink stops later logging from writing into this test's vector after it is gone.
  base::log::set_sink({});

  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].ok());
  ASSERT_FALSE(items[1].ok());
  // A conversion failure becomes an Unknown item whose message starts with the FIELD_INVALID
  // prefix, names previous_transaction and carries no metadata. The third object still follows it.
  EXPECT_EQ(items[1].error().code(), net::Code::Unknown);
  EXPECT_EQ(items[1].error().status_message().rfind(
                "error converting from protobuf: field: object reason: FIELD_INVALID description: ", 0),
            0u);
  EXPECT_NE(items[1].error().status_message().find("previous_transaction"), std::string::npos);
  EXPECT_TRUE(items[1].error().metadata().empty());
  EXPECT_TRUE(items[2].ok());
  // One log line per object, the failing one included, each showing the object's debug form.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "Getting object (gas) : " + rpc::debug_form(testing::wire_object(1)));
  EXPECT_EQ(events[1], "Getting object (gas) : " + rpc::debug_form(bad));
}

TEST_F(OwnedObjects, ReadMaskOfTheCallerIsKeptEvenWhenEmpty) {
  std::vector<rpc::ListOwnedObjectsRequest> pages_asked;
  // Records each request and answers with an empty page, so each stream makes exactly one call and
  // ends.
  PageCall empty_page = [&](rpc::ListOwnedObjectsRequest request)
      -> asio::awaitable<base::Result<rpc::ListOwnedObjectsResponse, net::Status>> {
    pages_asked.push_back(std::move(request));
    co_return page({}, std::nullopt);
  };
  rpc::ListOwnedObjectsRequest own;
  own.mutable_read_mask()->add_paths("object_id");
  rpc::ListOwnedObjectsRequest empty;
  empty.mutable_read_mask();
  // A mask with one path is passed through as it is, and a mask that is present but empty stays
  // present and empty.
  for (const auto& request : {own, empty}) {
    OwnedObjectStream stream(request, empty_page);
    EXPECT_FALSE(run_awaitable(stream.next()).has_value());
  }
  ASSERT_EQ(pages_asked.size(), 2u);
  EXPECT_EQ(pages_asked[0].read_mask().paths_size(), 1);
  EXPECT_EQ(pages_asked[0].read_mask().paths(0), "object_id");
  EXPECT_TRUE(pages_asked[1].has_read_mask());
  EXPECT_EQ(pages_asked[1].read_mask().paths_size(), 0);
}

TEST_F(OwnedObjects, LazyAndACancelledWaitLosesNothing) {
  // Page calls that wait until released, so that one can be cancelled while it runs.
  int calls = 0;
  std::vector<std::string> tokens;
  // The second call sleeps 2 s, long enough for a 100 ms cancellation to hit it; the other calls
  // finish after 1 ms. tokens records what each call was sent.
  PageCall slow = [&](rpc::ListOwnedObjectsRequest request)
      -> asio::awaitable<base::Result<rpc::ListOwnedObjectsResponse, net::Status>> {
    ++calls;
    tokens.push_back(request.has_page_token() ? request.page_token() : "(none)");
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(calls == 2 ? 2000 : 1));
    co_await timer.async_wait(asio::use_awaitable);
    if (!request.has_page_token()) co_return page({1}, "t1");
    co_return page({2}, std::nullopt);
  };
  auto stream = std::make_shared<OwnedObjectStream>(rpc::ListOwnedObjectsRequest{}, slow);
  EXPECT_EQ(calls, 0);  // nothing before the first item is asked for

  auto first = run_awaitable(stream->next());
  ASSERT_TRUE(first && first->ok());
  EXPECT_EQ(calls, 1);
  try {
    (void)vorn::testing::run_awaitable_cancelled_after(stream->next(), std::chrono::milliseconds(100));
    FAIL() << "the wait was not cancelled";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  // After the cancellation the stream asks again with the same token t1 and yields object 2, so no
  // object is lost and no page is skipped.
  auto second = run_awaitable(stream->next());
  ASSERT_TRUE(second && second->ok());
  EXPECT_EQ(second->value().object_id(), "0x" + testing::hex_id(2));
  EXPECT_FALSE(run_awaitable(stream->next()).has_value());
  // Three calls: the first without a token, then the cancelled call and its repeat, both with t1.
  EXPECT_EQ(tokens, (std::vector<std::string>{"(none)", "t1", "t1"}));
}

}  // namespace
}  // namespace vorn::client
