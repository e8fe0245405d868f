// The BCS message codec, the scoring, administration and faucet clients, and
// TLS against a local certificate authority.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "net/bcs_codec.h"
#include "net/channel_client.h"
#include "net/service_clients.h"
#include "net/tls_roots.h"
#include "support/double_process.h"
#include "support/double_test.h"
#include "support/run_operation.h"

namespace vorn::net {
namespace {

using testing::DoubleProcess;
using testing::run_operation;
using Json = nlohmann::json;

// Writes each byte as two lowercase hex digits, high nibble first, so a failing row's body can be
// read in the test output; for example, the byte 0x1b becomes "1b".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Narrows each value to one char and appends them in order, so the list reads as the encoded bytes
// themselves and can mix small numbers with character literals.
std::string body(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// The layout is BCS: a string is a ULEB128 length followed by its bytes, an integer field is eight
// little-endian bytes, a vector is a length followed by its items, and an optional field is a tag
// byte. For `empty` that gives 1,'u' and 1,'c', then 7 and seven zeros, two zero lengths for the
// empty vectors, then 9 and seven zeros: 22 bytes.
TEST(BcsCodec, RequestBytes) {
  ScoreRequest empty{"u", "c", 7, {}, {}, 9};
  auto encoded = encode_body(empty);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(*encoded, body({1, 'u', 1, 'c', 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));

  ManifestInput without{"a", "b", 1, std::nullopt};
  ManifestInput with{"a", "b", 1, std::string("key")};
  // Each empty string encodes as a single zero length, so `two` begins with 0, 0, eight zero bytes
  // for the integer, then 2 for the count of manifests.
  ScoreRequest two{"", "", 0, {without, with}, {1.0f}, 0};
  auto both = encode_body(two);
  ASSERT_TRUE(both.ok());
  std::string manifest_without = body({1, 'a', 1, 'b', 1, 0, 0, 0, 0, 0, 0, 0, 0});
  // A present key adds the tag 1 and then a length-prefixed string. An absent key, as in
  // `manifest_without`, is just the tag 0.
  std::string manifest_with = body({1, 'a', 1, 'b', 1, 0, 0, 0, 0, 0, 0, 0, 1, 3, 'k', 'e', 'y'});
  // The tail holds one float. 1.0f is 0x3f800000 in IEEE 754, written little-endian as 0, 0, 0x80,
  // 0x3f, and it is followed by the eight zero bytes of the last field.
  std::string expected = body({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}) + manifest_without + manifest_with +
                         body({1, 0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(*both, expected);

  // Requests that have no fields encode to no bytes at all.
  EXPECT_EQ(*encode_body(HealthRequest{}), "");
  EXPECT_EQ(*encode_body(AdvanceEpochRequest{}), "");
  // The recipient is encoded as given: a length of 11 followed by its text, with no check of its
  // form.
  EXPECT_EQ(*encode_body(GasRequest{"not checked"}), body({11}) + "not checked");
}

// Each row pairs a reply body with one of three outcomes: a decoded record, success with no
// record, or an Internal error with the given status message.
TEST(BcsCodec, ReplyBodies) {
  struct Row {
    std::string body;
    std::optional<bool> healthy;  // nothing: no record
    std::string error;            // non-empty: Internal with this text
  };
  // A lone 0 or 1 decodes to false or true. A 2 is no boolean. A valid boolean followed by another
  // byte fails on the leftover input. An empty body is success with no record, not an error.
  const Row rows[] = {
      {body({0}), false, ""},
      {body({1}), true, ""},
      {body({2}), std::nullopt, "expected boolean"},
      {body({1, 0}), std::nullopt, "remaining input"},
      {"", std::nullopt, ""},
  };
  for (const auto& row : rows) {
    auto decoded = decode_body<HealthResponse>(row.body);
    if (!row.error.empty()) {
      ASSERT_FALSE(decoded.ok()) << hex(row.body);
      EXPECT_EQ(decoded.error().code(), Code::Internal);
      EXPECT_EQ(decoded.error().status_message(), row.error);
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << hex(row.body);
    // The check compares presence first, so a body that decodes when no record is expected fails
    // here and not at the field comparison.
    ASSERT_EQ(decoded->has_value(), row.healthy.has_value()) << hex(row.body);
    if (row.healthy) {
      EXPECT_EQ((*decoded)->healthy, *row.healthy);
    }
  }
  // An empty body gives an absent record for this reply type as well.
  auto no_epoch = decode_body<AdvanceEpochResponse>("");
  ASSERT_TRUE(no_epoch.ok());
  EXPECT_FALSE(no_epoch->has_value());

  // A claimed 2^31 - 1 floats in five bytes: no large allocation, a clear error.
  auto claimed = decode_body<ScoreResponse>(body({0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x07}));
  ASSERT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error().status_message(), "unexpected end of input");
  // short_message puts the code's description in single quotes, followed by the quoted status
  // message.
  EXPECT_EQ(claimed.error().short_message(), "code: 'Internal error', message: \"unexpected end of input\"");

  GasResponse gas{"ok", {{5, "0x1", "d"}}};
  // Encoding and then decoding a reply gives back its fields, checked here on the first coin.
  auto round_trip = decode_body<GasResponse>(*encode_body(gas));
  ASSERT_TRUE(round_trip.ok() && round_trip->has_value());
  EXPECT_EQ((*round_trip)->coins_sent.at(0).amount, 5u);
  EXPECT_EQ((*round_trip)->coins_sent.at(0).transfer_tx_digest, "d");
}

// Each test in this fixture runs against the side_services.py double, which is reached through
// `server_`.
class SideServices : public testing::DoubleTest {
 protected:
  SideServices() : DoubleTest("side_services.py") {}
};

// One client of each kind talks to the same double. The expected text reads: health 1 (true),
// winner 0, epochs 1 and then 2 from two calls in a row, and a success status with one coin.
TEST_F(SideServices, CallsCarryTheirRecords) {
  auto address = server_->address();
  auto outcome = run_operation([address]() -> asio::awaitable<std::string> {
    // Each connect takes its endpoint by rvalue, so each client gets its own copy of the address.
    std::string e1 = address, e2 = address, e3 = address;
    auto scoring = co_await ScoringClient::connect(std::move(e1));
    auto admin = co_await AdminClient::connect(std::move(e2));
    auto faucet = co_await FaucetClient::connect(std::move(e3));
    // If any connect fails, the coroutine returns this marker and the comparison below shows it.
    if (!scoring.ok() || !admin.ok() || !faucet.ok()) co_return std::string("connect failed");
    std::ostringstream out;
    auto health = co_await scoring->health();
    out << (health.ok() && health->healthy) << ",";
    ScoreRequest request{"https://data", "abcd", 12, {{"m", "c", 3, std::string("k")}}, {0.5f}, 77};
    auto score = co_await scoring->score(std::move(request));
    out << (score.ok() ? std::to_string(score->winner) : score.error().short_message()) << ",";
    auto first = co_await admin->advance_epoch();
    auto second = co_await admin->advance_epoch();
    out << (first.ok() ? first->epoch : 0) << "," << (second.ok() ? second->epoch : 0) << ",";
    GasRequest gas_request{"0xabc"};
    auto gas = co_await faucet->request_gas(std::move(gas_request));
    out << (gas.ok() ? gas->status + ":" + std::to_string(gas->coins_sent.size()) : gas.error().message());
    co_return out.str();
  });
  ASSERT_TRUE(outcome.value);
  EXPECT_EQ(*outcome.value, "1,0,1,2,success:1");
  auto log = server_->log();
  // The double logs one entry per call, in call order: health, score, two epoch advances, then
  // gas. Index 1 is therefore the score request and index 4 the gas request.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1]["method"], "/scoring.Scoring/Score");
  EXPECT_EQ(log[1]["decoded"]["data_url"], "https://data");
  EXPECT_EQ(log[1]["decoded"]["model_manifests"][0]["decryption_key"], "k");
  // 0.5 is exact as a float, so the logged number compares equal to the double 0.5.
  EXPECT_EQ(log[1]["decoded"]["target_embedding"][0], 0.5);
  EXPECT_EQ(log[1]["decoded"]["seed"], 77);
  EXPECT_EQ(log[4]["decoded"]["recipient"], "0xabc");
}

// The script answers successive Health calls in order, with each message given as hex. "0100" is
// true followed by a stray byte, "02" is no boolean, and the third reply is a bare status 7 with
// its text. An empty AdvanceEpoch message decodes to no record, which the client reports as an
// Internal error.
TEST_F(SideServices, RepliesThatDoNotReadAndServerStatuses) {
  server_->script(
      "/scoring.Scoring/Health",
      Json::array({{{"messages", {"0100"}}}, {{"messages", {"02"}}}, {{"status", 7}, {"message", "nope"}}}));
  server_->script("/admin.Admin/AdvanceEpoch", Json::array({{{"messages", {""}}}}));
  auto address = server_->address();
  auto outcome = run_operation([address]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> texts;
    std::string e1 = address, e2 = address;
    auto scoring = co_await ScoringClient::connect(std::move(e1));
    auto admin = co_await AdminClient::connect(std::move(e2));
    if (!scoring.ok() || !admin.ok()) co_return texts;
    // Three Health calls use up the three scripted replies in turn.
    for (int i = 0; i < 3; ++i) {
      auto health = co_await scoring->health();
      texts.push_back(health.ok() ? "ok" : health.error().short_message());
    }
    auto epoch = co_await admin->advance_epoch();
    texts.push_back(epoch.ok() ? "ok" : epoch.error().short_message());
    co_return texts;
  });
  ASSERT_TRUE(outcome.value);
  // Status 7 is PermissionDenied, shown by its description rather than by its name.
  EXPECT_EQ(*outcome.value, (std::vector<std::string>{
                                "code: 'Internal error', message: \"remaining input\"",
                                "code: 'Internal error', message: \"expected boolean\"",
                                "code: 'The caller does not have permission to execute the "
                                "specified operation', message: \"nope\"",
                                "code: 'Internal error', message: \"Missing response message.\"",
                            }));
}

// free_port gives a port with nothing listening, so the connect is refused. The refusal must
// surface as Unavailable within 3 seconds, without waiting out retries.
TEST(ServiceConnect, RefusedServiceFailsAtOnce) {
  std::string address = "http://127.0.0.1:" + std::to_string(testing::free_port());
  auto start = std::chrono::steady_clock::now();
  auto outcome = run_operation([address]() -> asio::awaitable<std::string> {
    std::string endpoint = address;
    auto scoring = co_await ScoringClient::connect(std::move(endpoint));
    co_return scoring.ok() ? std::string("connected") : scoring.error().message();
  });
  ASSERT_TRUE(outcome.value);
  EXPECT_TRUE(outcome.value->starts_with("status: Unavailable")) << *outcome.value;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);

  // An empty endpoint makes connect fail with the status message "empty string".
  auto bad = run_operation([]() -> asio::awaitable<std::string> {
    std::string endpoint;
    auto faucet = co_await FaucetClient::connect(std::move(endpoint));
    co_return faucet.ok() ? std::string("connected") : faucet.error().status_message();
  });
  ASSERT_TRUE(bad.value);
  EXPECT_EQ(*bad.value, "empty string");
}

// A certificate authority and a server certificate for 127.0.0.1, made with
// the openssl command-line tool.
struct LocalAuthority {
  // A directory in the system temp directory, named by process id and a random number so that two
  // authorities in one process stay apart. The destructor removes it with everything in it.
  std::filesystem::path dir;
  std::string ca_pem;
  // True only if every openssl step exited with zero.
  bool ok = false;

  LocalAuthority() {
    dir = std::filesystem::temp_directory_path() /
          ("vorn-tls-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    std::string d = dir.string();
    std::string script =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=vorn test authority' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf";
    // Output is discarded. The `&&` chain stops at the first failing step, which makes the exit
    // status of the whole script nonzero.
    ok = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    // ca.pem is read even when the script failed. If the file is missing, ca_pem stays empty and
    // `ok` is already false.
    std::ifstream in(dir / "ca.pem");
    ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~LocalAuthority() { std::filesystem::remove_all(dir); }
  // Flags that the double servers take to serve TLS with the signed server certificate.
  std::vector<std::string> server_args() const {
    return {"--tls-cert", (dir / "server.pem").string(), "--tls-key", (dir / "server.key").string()};
  }
};

TEST(Tls, HttpsInAnyCaseForTheNodeAndTheExactPrefixForTheFaucet) {
  LocalAuthority authority;
  ASSERT_TRUE(authority.ok);
  // The trusted set is the compiled bundle plus the local authority. The separating newlines keep
  // the PEM blocks from running together.
  const std::string roots = std::string(root_certificates()) + "\n" + authority.ca_pem + "\n";
  auto node = DoubleProcess::start("fake_node.py", authority.server_args());
  ASSERT_NE(node, nullptr);
  auto services = DoubleProcess::start("side_services.py", authority.server_args());
  ASSERT_NE(services, nullptr);
  std::string node_port = std::to_string(node->port());
  std::string services_port = std::to_string(services->port());

  // ChannelClient treats the scheme without regard to case: both spellings must give TLS and a
  // successful call.
  for (std::string scheme : {"https", "HTTPS"}) {
    auto client = ChannelClient::create(scheme + "://127.0.0.1:" + node_port, roots);
    ASSERT_TRUE(client.ok());
    EXPECT_TRUE(client->uses_tls());
    // The init-capture copies the client into the coroutine, so the copy stays alive for the whole
    // call.
    auto outcome = run_operation([client = *client]() -> asio::awaitable<std::string> {
      std::string path = "/vorn.rpc.LedgerService/GetEpoch";
      std::string request;
      auto reply = co_await client.unary(std::move(path), std::move(request));
      co_return reply.ok() ? std::string("ok") : reply.error().message();
    });
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, "ok") << scheme;
  }

  // Connects a faucet with the combined roots. The result names whether the channel uses TLS, then
  // gives either the gas status or the error text.
  auto faucet_over = [&](std::string endpoint) {
    return run_operation([endpoint, roots]() -> asio::awaitable<std::string> {
      std::string target = endpoint;
      std::string trusted = roots;
      auto faucet = co_await FaucetClient::connect(std::move(target), std::move(trusted));
      if (!faucet.ok()) co_return "connect: " + faucet.error().message();
      GasRequest gas_request{"me"};
      auto gas = co_await faucet->request_gas(std::move(gas_request));
      co_return std::string(faucet->channel().uses_tls() ? "tls " : "plain ") +
          (gas.ok() ? gas->status : gas.error().message());
    });
  };
  // Only the exact lowercase prefix makes the faucet use TLS.
  auto exact = faucet_over("https://127.0.0.1:" + services_port);
  ASSERT_TRUE(exact.value);
  EXPECT_EQ(*exact.value, "tls success");
  // The same letters in capitals: plaintext, which the TLS server refuses.
  auto capitals = faucet_over("HTTPS://127.0.0.1:" + services_port);
  ASSERT_TRUE(capitals.value);
  EXPECT_TRUE(capitals.value->starts_with("connect: status: Unavailable")) << *capitals.value;
}

// The compiled roots go to gRPC as its default roots; gRPC would take a roots
// file named by its environment variable over those, so with the variable
// set the compiled roots are given to the channel itself: a server that only
// the named file trusts stays untrusted.
TEST(Tls, ARootsFileNamedByTheEnvironmentDoesNotReplaceTheCompiledRoots) {
  LocalAuthority authority;
  ASSERT_TRUE(authority.ok);
  auto node = DoubleProcess::start("fake_node.py", authority.server_args());
  ASSERT_NE(node, nullptr);
  // This file holds only the local authority, so trusting it would be the only way the call could
  // succeed.
  std::string ca_file = (authority.dir / "ca.pem").string();
  ::setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", ca_file.c_str(), 1);
  // No roots are passed, so the compiled roots apply. The variable is set before the create so
  // that the create sees it.
  auto client = ChannelClient::create("https://127.0.0.1:" + std::to_string(node->port()));
  auto outcome = run_operation([client = *client]() -> asio::awaitable<std::string> {
    std::string path = "/vorn.rpc.LedgerService/GetEpoch";
    auto reply = co_await client.unary(std::move(path), std::string());
    co_return reply.ok() ? std::string("ok") : reply.error().message();
  });
  ::unsetenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH");
  ASSERT_TRUE(outcome.value);
  // The node's certificate is not under the compiled roots, so the handshake fails and the call
  // reports Unavailable.
  EXPECT_TRUE(outcome.value->starts_with("status: Unavailable")) << *outcome.value;
}

// A roots file that holds the compiled bundle byte for byte gives gRPC the
// same roots as its default ones, so the bundle stays gRPC's default roots
// (parsed once per process, not once per channel); any other file, or one
// that cannot be read, has the bundle given to each channel as above. A file
// replaced is read again.
TEST(Tls, ARootsFileNamedByTheEnvironmentCountsAsOtherRootsUnlessItHoldsTheCompiledBundle) {
  auto dir = std::filesystem::temp_directory_path() / ("vorn-roots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string bundle(root_certificates());
  std::string changed = bundle;
  // Flipping the low bit of the middle byte keeps the size unchanged, so a comparison by size
  // alone would miss the difference.
  changed[changed.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: the file does not exist
    bool other;
  };
  // clang-format off
  const Case cases[] = {
      {"bundle",               bundle,        false},
      {"bundle-and-a-newline", bundle + "\n", true},
      {"one-bit-changed",      changed,       true},
      {"empty",                std::string(), true},
      {"missing",              std::nullopt,  true},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string path = (dir / c.name).string();
    // The missing case writes no file. Each case uses its own name, so files left from earlier
    // cases do not interfere.
    if (c.text) std::ofstream(path, std::ios::binary) << *c.text;
    ::setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", path.c_str(), 1);
    EXPECT_EQ(environment_names_other_roots(), c.other) << c.name;
    // Asking a second time must give the same answer, so any answer kept between calls must match
    // a fresh reading.
    EXPECT_EQ(environment_names_other_roots(), c.other) << c.name << ", asked again";
  }
  std::string rewritten = (dir / "rewritten").string();
  std::ofstream(rewritten, std::ios::binary) << bundle;
  ::setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", rewritten.c_str(), 1);
  // A byte-for-byte copy of the bundle does not count as other roots.
  EXPECT_FALSE(environment_names_other_roots());
  // Replaced as packages replace files: written beside it, then renamed over it.
  std::ofstream(rewritten + ".new", std::ios::binary) << changed;
  // The rename puts new content at the same path, and the next check must read that content rather
  // than reuse the earlier answer.
  std::filesystem::rename(rewritten + ".new", rewritten);
  EXPECT_TRUE(environment_names_other_roots()) << "replaced by other roots of the same size";
  ::setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", "", 1);
  // An empty variable names no file and counts as no other roots.
  EXPECT_FALSE(environment_names_other_roots()) << "empty variable";
  ::unsetenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH");
  EXPECT_FALSE(environment_names_other_roots()) << "no variable";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::net
