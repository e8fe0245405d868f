// The channel client and the call primitive against the fake full node.
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "net/call.h"
#include "net/channel_client.h"
#include "net/rpc_error.h"
#include "rpc/methods.h"
#include "runtime/operation.h"
#include "runtime/runtime.h"
#include "support/double_process.h"
#include "support/double_test.h"
#include "support/run_operation.h"

namespace vorn::net {
namespace {

using namespace std::chrono_literals;
using testing::DoubleProcess;
using testing::run_operation;
using Json = nlohmann::json;
using UnaryResult = base::Result<UnaryReply, Status>;

// Method paths copied into std::string so that lambdas can capture them and move copies into unary
// and streaming.
const std::string kGetEpoch(rpc::methods::kGetEpoch);
const std::string kGetBalance(rpc::methods::kGetBalance);
const std::string kSubscribe(rpc::methods::kSubscribeCheckpoints);

// Lowercase hex of raw bytes; the fake node's script and log carry message bytes in this form. For
// example, "\x08\x2a" becomes "082a".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Records a test failure when creation fails, then moves the client out of the result.
ChannelClient client_for(const std::string& endpoint) {
  auto client = ChannelClient::create(endpoint);
  EXPECT_TRUE(client.ok());
  return std::move(client).value();
}

// Runs one unary call to its end through run_operation. The lambda captures client, path and
// request by value, so the coroutine holds no reference into this frame. If the outcome carries no
// value, an Unknown status is returned instead.
UnaryResult unary(const ChannelClient& client, const std::string& path, std::string request = "") {
  auto outcome = run_operation([client, path, request]() -> asio::awaitable<UnaryResult> {
    // Copied into locals because the captures are const and unary takes its arguments by move.
    std::string method = path;
    std::string body = request;
    auto result = co_await client.unary(std::move(method), std::move(body));
    co_return result;
  });
  if (!outcome.value) return base::fail(Status(Code::Unknown, "the operation did not end"));
  return std::move(*outcome.value);
}

// Polls every 20 ms for up to 20 s and returns false on timeout, so callers can ASSERT on the
// result.
bool testing_wait(const std::function<bool()>& condition) {
  auto end = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fixture that starts fake_node.py through DoubleTest. server_->script sets the replies for a
// method, and server_->log returns one entry per call the node saw.
class FakeNode : public testing::DoubleTest {
 protected:
  FakeNode() : DoubleTest("fake_node.py") {}
};

TEST_F(FakeNode, UnaryCallCarriesTheRequestAndReturnsTheMessageWithMetadata) {
  // The reply spec sends one message (field 1, varint 42), one initial-metadata entry and one
  // trailer.
  server_->script(kGetBalance, Json::array({{{"messages", {hex("\x08\x2a")}},
                                             {"initial", {{"x-head", "h"}}},
                                             {"trailers", {{"x-tail", "t"}}}}}));
  auto client = client_for(server_->address());
  // Field 1 with wire type 2 (0x0a), length 3, then "abc". The explicit length 5 keeps the bytes
  // exact.
  auto reply = unary(client, kGetBalance,
                     std::string("\x0a\x03"
                                 "abc",
                                 5));
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->message, std::string("\x08\x2a"));
  // metadata() finds keys from both the head and the trailers.
  EXPECT_EQ(reply->metadata().find("x-head"), "h");
  EXPECT_EQ(reply->metadata().find("x-tail"), "t");
  auto log = server_->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], kGetBalance);
  EXPECT_EQ(log[0]["request"], hex(std::string("\x0a\x03"
                                               "abc",
                                               5)));
  // The node decoded the request bytes into a balance request with owner "abc", so they arrived
  // unchanged.
  EXPECT_EQ(log[0]["decoded"], "owner: \"abc\"");
  EXPECT_EQ(log[0]["cancelled"], false);
}

TEST_F(FakeNode, AFailureAfterTheFirstMessageComesWithTheMessage) {
  auto client = client_for(server_->address());
  Json failing_end = {
      {"initial", {{"x-head", "h"}}}, {"trailers", {{"x-tail", "t"}}}, {"status", 9}, {"message", "later"}};
  // With a message: the message, head and trailers apart, and the failure,
  // for the caller to weigh against its decoding of the message.
  Json with_message = failing_end;
  with_message["messages"] = {hex("\x08\x07")};
  // Status 9 is FailedPrecondition. Because a message arrived first, the call succeeds and carries
  // the failure alongside it.
  server_->script(kGetEpoch, Json::array({with_message}));
  auto reply = unary(client, kGetEpoch);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->message, std::string("\x08\x07"));
  EXPECT_EQ(reply->head.find("x-head"), "h");
  // The head holds only initial metadata; trailers are kept apart.
  EXPECT_FALSE(reply->head.find("x-tail"));
  EXPECT_EQ(reply->trailers.find("x-tail"), "t");
  ASSERT_TRUE(reply->failure.has_value());
  EXPECT_EQ(reply->failure->code(), Code::FailedPrecondition);
  EXPECT_EQ(reply->failure->status_message(), "later");
  // The failure's metadata is the same merged view as the reply's metadata().
  EXPECT_EQ(reply->failure->metadata(), reply->metadata());
  // Given the status of a failed decode, decode_failure returns it with the reply's head as its
  // metadata.
  EXPECT_TRUE(decode_failure(*reply, Status(Code::Internal, "bad")).metadata() == reply->head);
  // Without one: the failure itself.
  Json without_message = failing_end;
  without_message["messages"] = Json::array();
  server_->script(kGetEpoch, Json::array({without_message}));
  auto failed = unary(client, kGetEpoch);
  // With no message, the failure becomes the error, and its metadata includes the trailers.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), Code::FailedPrecondition);
  EXPECT_EQ(failed.error().metadata().find("x-tail"), "t");
  // A successful end has no failure.
  server_->script(kGetEpoch, Json::array({{{"messages", {""}}}}));
  auto ok = unary(client, kGetEpoch);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_FALSE(ok->failure.has_value());
}

// One network thread reads every client's replies: a large one is converted
// on the runtime's workers, so that it holds no other client's reply back.
TEST_F(FakeNode, ALargeUnaryReplyGoesOnOnAWorker) {
  // A 200 KiB reply. The coroutine checks which thread it resumes on after co_await, and that must
  // be a runtime worker.
  std::string large(200 * 1024, 'x');
  server_->script(kGetEpoch, Json::array({{{"messages", {hex(large)}}}}));
  auto client = client_for(server_->address());
  auto outcome = run_operation([client]() -> asio::awaitable<bool> {
    auto reply = co_await client.unary(std::string(kGetEpoch), "");
    EXPECT_TRUE(reply.ok());
    co_return runtime::on_worker_thread();
  });
  ASSERT_TRUE(outcome.value.has_value());
  EXPECT_TRUE(*outcome.value);
}

TEST_F(FakeNode, ReplyShapes) {
  auto client = client_for(server_->address());
  // No message.
  server_->script(kGetEpoch, Json::array({{{"messages", Json::array()}}}));
  auto none = unary(client, kGetEpoch);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code(), Code::Internal);
  EXPECT_EQ(none.error().status_message(), "Missing response message.");
  // Two messages: the first is kept.
  server_->script(kGetEpoch, Json::array({{{"messages", {hex("\x08\x01"), hex("\x08\x02")}}}}));
  auto two = unary(client, kGetEpoch);
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(two->message, std::string("\x08\x01"));
  // An empty message is a message.
  server_->script(kGetEpoch, Json::array({{{"messages", {""}}}}));
  auto empty = unary(client, kGetEpoch);
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_EQ(empty->message, "");
  // Over 4 MiB: gRPC's own refusal becomes OutOfRange.
  server_->script(kGetEpoch, Json::array({{{"sizes", {5 * 1024 * 1024}}}}));
  auto large = unary(client, kGetEpoch);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().code(), Code::OutOfRange) << large.error().message();
  EXPECT_TRUE(large.error().status_message().starts_with("Received message larger than max"));
  // The server's own ResourceExhausted passes unchanged.
  server_->script(kGetEpoch, Json::array({{{"status", 8}, {"message", "Received message larger than max (quota)"}}}));
  auto exhausted = unary(client, kGetEpoch);
  ASSERT_FALSE(exhausted.ok());
  EXPECT_EQ(exhausted.error().code(), Code::ResourceExhausted);
  // The connection still serves calls.
  EXPECT_TRUE(unary(client, kGetEpoch).ok());
}

TEST_F(FakeNode, ServerStatusWithDetailsAndAwkwardMessage) {
  // Builds a google.rpc.Status with two Any details: RetryInfo under a bare "/" type URL, and
  // ErrorInfo under the full type.googleapis.com URL.
  google::rpc::RetryInfo retry;
  retry.mutable_retry_delay()->set_seconds(2);
  google::rpc::ErrorInfo info;
  info.set_reason("HOSTED");
  google::rpc::Status details;
  details.set_code(5);
  auto* entry = details.add_details();
  entry->set_type_url("/google.rpc.RetryInfo");
  entry->set_value(retry.SerializeAsString());
  entry = details.add_details();
  entry->set_type_url("type.googleapis.com/google.rpc.ErrorInfo");
  entry->set_value(info.SerializeAsString());
  std::string detail_bytes = details.SerializeAsString();

  // The message carries quotes, a tab, a newline and BEL to exercise escaping. The serialized
  // details travel hex-encoded in the script.
  server_->script(
      kGetEpoch,
      Json::array({{{"status", 5}, {"message", "say \"no\"\tnow\nthen\x07"}, {"details", hex(detail_bytes)}}}));
  auto client = client_for(server_->address());
  auto reply = unary(client, kGetEpoch);
  ASSERT_FALSE(reply.ok());
  const Status& status = reply.error();
  EXPECT_EQ(status.code(), Code::NotFound);
  EXPECT_EQ(status.status_message(), "say \"no\"\tnow\nthen\x07");
  // details() returns the raw serialized bytes, and the details header does not appear in
  // metadata.
  EXPECT_EQ(status.details(), std::vector<std::uint8_t>(detail_bytes.begin(), detail_bytes.end()));
  EXPECT_FALSE(status.metadata().find("grpc-status-details-bin"));
  std::string detail_list;
  for (unsigned char c : detail_bytes) {
    detail_list += (detail_list.empty() ? "" : ", ") + std::to_string(c);
  }
  std::string text = status.message();
  std::string expected_start = "status: NotFound, message: \"say \\\"no\\\"\\tnow\\nthen\\u{7}\", details: [" +
                               detail_list + "], metadata: MetadataMap { headers: {";
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  EXPECT_TRUE(text.ends_with("} }")) << text;

  // RpcError prefixes the code's description to the plain message and parses the details. For this
  // list, only retry_info is expected to be set.
  auto error = RpcError::from(status);
  EXPECT_EQ(error.message(), "Some requested entity was not found: say \"no\"\tnow\nthen\x07");
  ASSERT_NE(error.details(), nullptr);
  EXPECT_TRUE(error.details()->retry_info.has_value());
  EXPECT_FALSE(error.details()->error_info.has_value());
}

TEST_F(FakeNode, CancelledCallIsSeenByTheNodeAndTheNextCallProceeds) {
  // The delayed reply keeps the call open, so only cancellation can end it within the test's time
  // limits.
  server_->script(kGetEpoch, Json::array({{{"delay", 30}, {"messages", {""}}}}));
  auto client = client_for(server_->address());
  std::promise<runtime::Outcome<UnaryResult>> ended;
  // spawn starts the call and reports its outcome through the callback; the promise lets the test
  // thread wait for it.
  auto op = runtime::spawn(
      [client]() -> asio::awaitable<UnaryResult> {
        std::string method = kGetEpoch;
        std::string body;
        auto result = co_await client.unary(std::move(method), std::move(body));
        co_return result;
      },
      [&ended](runtime::Outcome<UnaryResult> outcome) { ended.set_value(std::move(outcome)); });
  // Waits until the node has logged the call, so the cancel hits a call in flight rather than one
  // not yet sent.
  ASSERT_TRUE(testing_wait([&] { return server_->log().size() == 1; }));
  auto start = std::chrono::steady_clock::now();
  op->cancel();
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(future.get().cancelled);
  // The cancelled call must end within 5 s instead of waiting out the delay.
  EXPECT_LT(seconds_since(start), 5.0);
  // The node fills "finished" when the call ends. It must have seen the cancellation, and the same
  // client must then serve a new call.
  ASSERT_TRUE(testing_wait([&] { return server_->log()[0]["finished"].is_number(); }));
  EXPECT_EQ(server_->log()[0]["cancelled"], true);
  auto next = unary(client, kGetEpoch);
  EXPECT_TRUE(next.ok());
}

TEST_F(FakeNode, StreamYieldsMessagesThenEndsOrFails) {
  auto client = client_for(server_->address());
  using StreamItems = base::Result<std::vector<std::string>, Status>;
  // Opens a stream and collects items until next() yields an empty optional, which is a clean end,
  // or an error, which replaces everything collected.
  auto read_all = [&client]() {
    return run_operation([client]() -> asio::awaitable<StreamItems> {
      std::string method = kSubscribe;
      std::string body;
      auto stream = co_await client.streaming(std::move(method), std::move(body));
      if (!stream.ok()) co_return base::fail(stream.error());
      std::vector<std::string> items;
      for (;;) {
        auto item = co_await stream->next();
        if (!item.ok()) co_return base::fail(item.error());
        if (!*item) co_return items;
        items.push_back(std::move(**item));
      }
    });
  };
  std::vector<std::string> sent;
  Json messages = Json::array();
  for (int i = 0; i < 100; ++i) {
    // 100 two-byte messages (field 1, varint 1 to 100), compared in order.
    sent.push_back(std::string(1, '\x08') + static_cast<char>(i + 1));
    messages.push_back(hex(sent.back()));
  }
  server_->script(kSubscribe, Json::array({{{"messages", messages}}}));
  auto ended = read_all();
  ASSERT_TRUE(ended.value && ended.value->ok());
  EXPECT_EQ(**ended.value, sent);

  // Status 14 (Unavailable) after one message. read_all returns only the error, not the delivered
  // message.
  server_->script(kSubscribe, Json::array({{{"messages", {hex("\x08\x01")}}, {"status", 14}, {"message", "gone"}}}));
  auto failed = read_all();
  ASSERT_TRUE(failed.value);
  ASSERT_FALSE(failed.value->ok());
  EXPECT_EQ(failed.value->error().code(), Code::Unavailable);
  EXPECT_EQ(failed.value->error().status_message(), "gone");
}

TEST_F(FakeNode, AbandonedQuietStreamIsCancelledAtTheNode) {
  auto client = client_for(server_->address());
  // The stream is opened and dropped unread; the node must still log the call as finished and
  // cancelled.
  auto outcome = run_operation([client]() -> asio::awaitable<bool> {
    std::string method = kSubscribe;
    std::string body;
    auto stream = co_await client.streaming(std::move(method), std::move(body));
    co_return stream.ok();
  });
  ASSERT_TRUE(outcome.value && *outcome.value);
  ASSERT_TRUE(testing_wait([&] {
    auto log = server_->log();
    return log.size() == 1 && log[0]["finished"].is_number();
  }));
  EXPECT_EQ(server_->log()[0]["cancelled"], true);
}

TEST_F(FakeNode, ProxyVariablesDoNotApply) {
  // Points every proxy variable at a free port. The call must still succeed, so the client does
  // not route through them.
  int dead = testing::free_port();
  std::string proxy = "http://127.0.0.1:" + std::to_string(dead);
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::setenv("https_proxy", proxy.c_str(), 1);
  ::setenv("grpc_proxy", proxy.c_str(), 1);
  auto client = client_for(server_->address());
  // Unset right after the call, so later tests run without them.
  auto reply = unary(client, kGetEpoch);
  ::unsetenv("http_proxy");
  ::unsetenv("https_proxy");
  ::unsetenv("grpc_proxy");
  EXPECT_TRUE(reply.ok()) << reply.error().message();
}

TEST(ChannelClient, EndpointTexts) {
  struct Row {
    std::string text;
    bool ok;
    bool tls;
    std::string error;
  };
  // The scheme is case-insensitive, and https selects TLS. Schemeless text is accepted without
  // TLS. Rejected texts give Unknown with the parser's message.
  const Row rows[] = {
      {"http://127.0.0.1:9000", true, false, ""},
      {"https://127.0.0.1:9000", true, true, ""},
      {"HTTPS://127.0.0.1:9000", true, true, ""},
      {"hTtPs://node.example", true, true, ""},
      {"127.0.0.1:9000", true, false, ""},
      {"", false, false, "empty string"},
      {"http://127.0.0.1 :9000", false, false, "invalid uri character"},
      {" ", false, false, "invalid uri character"},
      {"http://[::1]:9000/", true, false, ""},
      {"http://127.0.0.1:99999", false, false, "invalid port number"},
  };
  for (const auto& row : rows) {
    auto client = ChannelClient::create(row.text);
    ASSERT_EQ(client.ok(), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(client->uses_tls(), row.tls) << row.text;
    } else {
      EXPECT_EQ(client.error().code(), Code::Unknown);
      EXPECT_EQ(client.error().status_message(), row.error) << row.text;
    }
  }
}

TEST(ChannelClient, SchemelessEndpointFailsEveryCallUnavailable) {
  // A schemeless endpoint is accepted at creation, but its calls fail Unavailable.
  auto client = client_for("127.0.0.1:9000");
  auto reply = unary(client, kGetEpoch);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().code(), Code::Unavailable);
}

TEST(ChannelClient, RefusedPortFailsAtOnceAndANodeStartedLaterIsReached) {
  int port = testing::free_port();
  auto client = client_for("http://127.0.0.1:" + std::to_string(port));
  // Every refused attempt fails at once, not only the first; a node that is
  // (back) on the port is reached by the next call.
  auto every_call_refused = [&] {
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto refused = unary(client, kGetEpoch);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().code(), Code::Unavailable) << refused.error().message();
      // Each refused call, not only the first, must fail in under 1 s.
      EXPECT_LT(seconds_since(start), 1.0) << "call " << i;
    }
  };
  every_call_refused();
  for (int round = 0; round < 2; ++round) {
    // Twice, a node starts on the same port and the next call must reach it within 1 s. Once the
    // node is stopped, calls must fail fast again.
    auto node = DoubleProcess::start("fake_node.py", {"--port", std::to_string(port)});
    ASSERT_NE(node, nullptr);
    auto start = std::chrono::steady_clock::now();
    auto reached = unary(client, kGetEpoch);
    EXPECT_TRUE(reached.ok()) << reached.error().message();
    EXPECT_LT(seconds_since(start), 1.0);
    node.reset();
    every_call_refused();
  }
}

TEST(ChannelClient, SilentAcceptorFailsUnavailableAfterTheConnectTimeout) {
  // The listener at silent.port() is expected to leave the connection unanswered. The call must
  // then end Unavailable after the connect timeout, more than 3.5 s and under 12 s.
  testing::SilentAcceptor silent;
  auto client = client_for("http://127.0.0.1:" + std::to_string(silent.port()));
  auto start = std::chrono::steady_clock::now();
  auto reply = unary(client, kGetEpoch);
  double elapsed = seconds_since(start);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().code(), Code::Unavailable) << reply.error().message();
  EXPECT_GT(elapsed, 3.5);
  EXPECT_LT(elapsed, 12.0);
}

}  // namespace
}  // namespace vorn::net
