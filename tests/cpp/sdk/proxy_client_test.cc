// The proxy downloader against the HTTP/2 proxy double of tests/doubles/proxy_double.py.
#include "sdk/proxy_client.h"

#include <gtest/gtest.h>

#include <asio/use_future.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "net/tls_roots.h"
#include "runtime/operation.h"
#include "runtime/runtime.h"
#include "support/double_process.h"
#include "support/run_awaitable.h"

namespace {

using vorn::sdk::ProxyAddress;
using vorn::sdk::ProxyClient;
using vorn::sdk::ProxyConfig;
using vorn::sdk::ProxyError;
using vorn::sdk::ProxyErrorKind;
using vorn::testing::DoubleProcess;
using vorn::testing::run_awaitable;
using namespace std::chrono_literals;

using FetchResult = vorn::base::Result<ProxyClient::Bytes, ProxyError>;

// The proxy double, which serves until it is stopped (SIGTERM when the object goes away).
std::unique_ptr<DoubleProcess> start_proxy(std::vector<std::string> args) {
  return DoubleProcess::start("proxy_double.py", std::move(args), {.proto_path = false, .terminate = true});
}

std::string text_of(const ProxyClient::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The text validator_text gives for the validator of an address built by from_url, as the
// construction test checks; the event messages are expected to carry it.
const std::string kZeroValidator = "k#" + std::string(192, '0');

// Collects the downloader's events while alive.
struct EventLog {
  struct Entry {
    vorn::base::log::Level level;
    std::string target;
    std::string message;
  };
  // set_sink replaces the process-wide sink, and the destructor clears it rather than restoring
  // the previous one, so only the newest EventLog receives events.
  EventLog() {
    vorn::base::log::set_sink([this](const vorn::base::log::Event& e) {
      // Events can arrive from the download thread, so entries are guarded by the mutex, and
      // target and message are copied into strings so that no entry depends on the event outliving
      // the call.
      std::lock_guard lock(mutex);
      entries.push_back({e.level, std::string(e.target), std::string(e.message)});
    });
  }
  ~EventLog() { vorn::base::log::set_sink({}); }
  std::vector<Entry> take() {
    std::lock_guard lock(mutex);
    // Hands back what was collected and leaves the log empty, so each take covers only the events
    // since the previous take.
    return std::exchange(entries, {});
  }
  std::mutex mutex;
  std::vector<Entry> entries;
};

ProxyClient client_for(const std::string& url, ProxyConfig config = {}) {
  auto client = ProxyClient::from_url(url, std::move(config));
  // Throws on a bad URL so a test can build a client in a single expression; the uncaught
  // exception fails the test and carries the error text.
  if (!client.ok()) throw std::runtime_error(client.error().message());
  return std::move(client).value();
}

FetchResult fetch(const ProxyClient& client, const std::string& path) {
  return run_awaitable(client.fetch_with_retry(path));
}

std::string failure_text(const FetchResult& result) {
  // A success is shown together with its body, so an unexpected success explains itself in the
  // assertion output.
  return result.ok() ? "(success: " + text_of(result.value()) + ")" : result.error().message();
}

// The double's own log of the requests it received.
std::string requests_seen(const DoubleProcess& proxy) {
  // Each call uses a fresh client. An error gives an empty string, so a caller that polls simply
  // sees nothing logged yet.
  auto result = fetch(client_for("http://" + proxy.host_port()), "/_requests");
  return result.ok() ? text_of(result.value()) : "";
}

TEST(ProxyError, DisplayTexts) {
  EXPECT_EQ(ProxyError::no_proxy_addresses().message(), "No validators have proxy addresses configured");
  EXPECT_EQ(ProxyError::all_failed(3, "boom").message(), "All 3 validators failed, last error: boom");
  EXPECT_EQ(ProxyError::client_build("x").message(), "Failed to build HTTP client: x");
  EXPECT_EQ(ProxyError::network("refused").message(), "Network error: refused");
  EXPECT_EQ(ProxyError::validator_status(404, "not found").message(), "Validator returned error 404: not found");
  EXPECT_EQ(ProxyError::invalid_address("u: e").message(), "Invalid proxy address format: u: e");
}

TEST(ProxyClientConstruction, EmptyListAndBadUrls) {
  auto empty = ProxyClient::create({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().kind(), ProxyErrorKind::NoProxyAddresses);

  auto bad = ProxyClient::from_url("not a url");
  ASSERT_FALSE(bad.ok());
  // The URL parser's own error follows the address text in the message.
  EXPECT_EQ(bad.error().message(), "Invalid proxy address format: not a url: relative URL without a base");

  auto good = ProxyClient::from_url("http://127.0.0.1:9000");
  ASSERT_TRUE(good.ok());
  ASSERT_EQ(good->addresses().size(), 1u);
  EXPECT_EQ(vorn::sdk::validator_text(good->addresses()[0].validator), kZeroValidator);
  // These are the defaults of an empty ProxyConfig: a 30s request timeout and a 600s client
  // timeout.
  EXPECT_EQ(good->config().request_timeout, 30s);
  EXPECT_EQ(good->config().client_timeout, 600s);
}

class ProxyDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy_ = start_proxy({});
    ASSERT_TRUE(proxy_);
  }
  // The port changes with each SetUp, so URLs are built from the running double rather than
  // stored.
  std::string base() const { return "http://" + proxy_->host_port(); }
  std::unique_ptr<DoubleProcess> proxy_;
};

TEST_F(ProxyDownload, StatusesAndBodies) {
  struct Case {
    std::string path;
    bool success;
    std::string text;  // the body, or the error message
  };
  // Each path chooses the status and body the double replies with. Statuses 200 and 299 succeed,
  // including an empty body, while 300 and above fail with the body in the message. The gzip and
  // zstd paths check that compressed bodies are decoded, and redirect paths are followed to the
  // final status. With a single address, every failure comes back as AllFailed after one try.
  const Case cases[] = {
      {"/status/200/6f6b", true, "ok"},
      {"/status/299/", true, ""},
      {"/status/300/6d756c7469", false, "All 1 validators failed, last error: Validator returned error 300: multi"},
      {"/status/404/6e6f7420666f756e64", false,
       "All 1 validators failed, last error: Validator returned error 404: not found"},
      // Invalid UTF-8 in the body of a failure: each bad sequence becomes U+FFFD.
      {"/status/500/6162ff6364e282", false,
       "All 1 validators failed, last error: Validator returned error 500: ab\xEF\xBF\xBD"
       "cd\xEF\xBF\xBD"},
      {"/gzip/zipped%20text", true, "zipped%20text"},
      {"/zstd/packed", true, "packed"},
      {"/redirect/status/200/6d6f766564", true, "moved"},
      {"/redirect/status/404/676f6e65", false,
       "All 1 validators failed, last error: Validator returned error 404: gone"},
  };
  auto client = client_for(base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = fetch(client, c.path);
    // On a mismatch, the streamed text shows the body or error that actually came back.
    ASSERT_EQ(result.ok(), c.success) << failure_text(result);
    if (c.success) {
      EXPECT_EQ(text_of(result.value()), c.text);
    } else {
      EXPECT_EQ(result.error().kind(), ProxyErrorKind::AllFailed);
      EXPECT_EQ(result.error().tried(), 1u);
      EXPECT_EQ(result.error().message(), c.text);
    }
  }
}

TEST_F(ProxyDownload, ABodyThatDoesNotDecodeIsANetworkError) {
  auto result = fetch(client_for(base()), "/badgzip");
  ASSERT_FALSE(result.ok());
  // A compressed body that fails to decode counts as a network error, not a status error. Only the
  // prefix is checked, because the decoder's own text follows it.
  EXPECT_EQ(result.error().message().rfind("All 1 validators failed, last error: Network error: ", 0), 0u)
      << result.error().message();
}

TEST_F(ProxyDownload, LargeBodyArrivesWhole) {
  auto result = fetch(client_for(base()), "/big/3000000");
  ASSERT_TRUE(result.ok()) << failure_text(result);
  // A body this large has to be assembled from many reads. Sampling every 9973rd byte against i %
  // 256 checks both length and order without comparing every byte.
  ASSERT_EQ(result->size(), 3000000u);
  for (std::size_t i = 0; i < result->size(); i += 9973) ASSERT_EQ((*result)[i], i % 256);
}

TEST_F(ProxyDownload, ModelAndDataPathsReplaceTheEndpointPath) {
  auto id = vorn::types::ObjectID::from_str("0x00000000000000000000000000000000000000000000000000000000000000ab");
  ASSERT_TRUE(id.ok());
  // The same ID printed as 0x plus 64 hex digits, which is the form the request paths are expected
  // to carry.
  const std::string id_text = "0x" + std::string(62, '0') + "ab";
  // The base URL carries a path, a query and a fragment. The echoed bodies show that fetch_model
  // and fetch_submission_data send only /model/ or /data/ followed by the ID.
  auto client = client_for(base() + "/some/base/path?query=1#fragment");
  auto model = run_awaitable(client.fetch_model(*id));
  ASSERT_TRUE(model.ok()) << failure_text(model);
  EXPECT_EQ(text_of(*model), "/model/" + id_text);
  auto data = run_awaitable(client.fetch_submission_data(*id));
  ASSERT_TRUE(data.ok()) << failure_text(data);
  EXPECT_EQ(text_of(*data), "/data/" + id_text);
}

TEST_F(ProxyDownload, EventsNameTheValidator) {
  // The log is created before the client, so both fetches are captured: one Info event with the
  // byte count (2 for the ok body) and one Warn event carrying the status error.
  EventLog events;
  auto client = client_for(base());
  ASSERT_TRUE(fetch(client, "/status/200/6f6b").ok());
  ASSERT_FALSE(fetch(client, "/status/404/6e6f7065").ok());
  auto entries = events.take();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, vorn::base::log::Level::Info);
  EXPECT_EQ(entries[0].target, "sdk::proxy_client");
  EXPECT_EQ(entries[0].message, "Successfully fetched 2 bytes from validator " + kZeroValidator);
  EXPECT_EQ(entries[1].level, vorn::base::log::Level::Warn);
  EXPECT_EQ(entries[1].message,
            "Failed to fetch from validator " + kZeroValidator + ": Validator returned error 404: nope");
}

TEST_F(ProxyDownload, ASlowProxyTimesOut) {
  auto client = client_for(base());
  const auto start = std::chrono::steady_clock::now();
  // A slow reply meets a 300ms limit. The timeout is reported as a network error, and the 4s bound
  // shows the client stopped waiting instead of reading the reply.
  auto result = run_awaitable(client.fetch_with_retry_and_timeout("/slow/5000", 300ms));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(
      result.error().message().rfind("All 1 validators failed, last error: Network error: Timeout was reached", 0), 0u)
      << result.error().message();
  EXPECT_LT(elapsed, 4s);
}

TEST_F(ProxyDownload, CancellingStopsTheTransfer) {
  auto client = client_for(base());
  const auto start = std::chrono::steady_clock::now();
  // The awaitable is cancelled after 300ms. Cancellation surfaces as a system_error with
  // operation_aborted, not as a result, so reaching the next line means it was not cancelled.
  try {
    (void)vorn::testing::run_awaitable_cancelled_after(client.fetch_with_retry("/slow/20000"), 300ms);
    FAIL() << "the download was not cancelled";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The proxy saw the request end early, and a later download on the same client works.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::string seen;
  // The proxy notes the abandoned request on its own schedule, so its request log is polled every
  // 50ms for up to 5s.
  while (std::chrono::steady_clock::now() < deadline) {
    seen = requests_seen(*proxy_);
    if (seen.find("ABANDONED /slow/20000") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(seen.find("ABANDONED /slow/20000"), std::string::npos) << seen;
  // A later fetch on the same client checks that the cancelled transfer left the client usable.
  auto again = fetch(client, "/status/200/6f6b");
  ASSERT_TRUE(again.ok()) << failure_text(again);
}

TEST_F(ProxyDownload, RunsAsARuntimeOperationAndStopsWhenItIsCancelled) {
  auto client = client_for(base());
  using Outcome = vorn::runtime::Outcome<FetchResult>;
  // Spawns the fetch as a runtime operation whose completion callback fulfils a promise. The
  // promise is held by shared_ptr, so the callback can still set it if run has already thrown
  // after its 10s wait. With cancel set, the operation is cancelled 200ms after it starts.
  auto run = [&](std::string path, bool cancel) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    auto op = vorn::runtime::spawn([client, path] { return client.fetch_with_retry(path); },
                                   [promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
    if (cancel) {
      std::this_thread::sleep_for(200ms);
      op->cancel();
    }
    if (future.wait_for(10s) != std::future_status::ready) throw std::runtime_error("the operation did not end");
    return future.get();
  };
  auto done = run("/status/200/6f6b", false);
  ASSERT_TRUE(done.ok());
  ASSERT_TRUE(done.value->ok());
  EXPECT_EQ(text_of(done.value->value()), "ok");

  const auto start = std::chrono::steady_clock::now();
  auto cancelled = run("/slow/20000", true);
  // A cancelled operation reports cancelled and not ok, and it ends well before the slow path
  // would have replied.
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(cancelled.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The download thread carries a name of its own in ps -L and top -H, not its maker's.
TEST_F(ProxyDownload, TheDownloadThreadIsNamed) {
  ASSERT_TRUE(fetch(client_for(base()), "/status/200/6f6b").ok());
  std::multiset<std::string> names;
  // Each entry under /proc/self/task is a thread of this process, and its comm file holds that
  // thread's name; this check therefore needs Linux.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.insert(name);
  }
  // Exactly one thread carries the name after the fetch, not one for each fetch.
  EXPECT_EQ(names.count("vorn-download"), 1u);
}

TEST_F(ProxyDownload, ConcurrentDownloadsShareTheClient) {
  auto client = client_for(base());
  // The client is taken by value, so each coroutine holds its own copy. Each coroutine fetches
  // five items in order and records either the body or the error text.
  auto many = [](ProxyClient client) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) {
      auto r = co_await client.fetch_with_retry("/item/" + std::to_string(i));
      out.push_back(r.ok() ? text_of(*r) : r.error().message());
    }
    co_return out;
  };
  // On the process runtime, whose context outlives the download thread's posts.
  std::vector<std::future<std::vector<std::string>>> futures;
  for (int k = 0; k < 4; ++k) {
    // Four coroutines on separate strands run at the same time, 20 fetches in all, and use_future
    // lets this thread wait for each of them.
    futures.push_back(asio::co_spawn(vorn::runtime::make_strand(), many(client), asio::use_future));
  }
  for (auto& f : futures) {
    ASSERT_EQ(f.wait_for(40s), std::future_status::ready);
    auto texts = f.get();
    // Each item's body is its own path, so a response delivered to the wrong concurrent request
    // would show up as the wrong text.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(texts[i], "/item/" + std::to_string(i));
  }
}

TEST(ProxyFailures, EveryAddressIsTriedOnceInRandomOrder) {
  std::vector<ProxyAddress> addresses;
  for (int i = 0; i < 3; ++i) {
    auto url = vorn::url::parse("http://127.0.0.1:" + std::to_string(vorn::testing::free_port()));
    ASSERT_TRUE(url.ok());
    ProxyAddress address = ProxyAddress::from_url(*url);
    // Each address gets its own validator bytes, so the Warn messages for the three can be told
    // apart.
    address.validator.bytes.fill(static_cast<std::uint8_t>(i + 1));
    addresses.push_back(address);
  }
  auto client = ProxyClient::create(addresses);
  ASSERT_TRUE(client.ok());
  EventLog events;
  std::set<std::string> first_tried;
  // Every round must try all three addresses exactly once, giving three Warn events with distinct
  // validators. Over 40 rounds the first one tried must vary across all three, which a fixed order
  // would never produce.
  for (int round = 0; round < 40; ++round) {
    auto result = fetch(*client, "/model/x");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().tried(), 3u);
    EXPECT_EQ(result.error().message().rfind("All 3 validators failed, last error: Network error: ", 0), 0u);
    auto entries = events.take();
    ASSERT_EQ(entries.size(), 3u);
    std::set<std::string> validators;
    for (const auto& e : entries) {
      EXPECT_EQ(e.level, vorn::base::log::Level::Warn);
      // The text before the first colon includes the validator, so it is distinct for each of the
      // three addresses.
      validators.insert(e.message.substr(0, e.message.find(':')));
    }
    EXPECT_EQ(validators.size(), 3u);
    first_tried.insert(entries[0].message.substr(0, entries[0].message.find(':')));
  }
  EXPECT_EQ(first_tried.size(), 3u);
}

TEST(ProxyFailures, AnUnjoinablePathFailsWithoutAnEvent) {
  EventLog events;
  // A mailto URL has an opaque path, so joining /model/x fails before any request is sent. The
  // failure is still wrapped as AllFailed, but no event is logged.
  auto result = fetch(client_for("mailto:someone@example.com"), "/model/x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "All 1 validators failed, last error: Invalid URL: relative URL against a base with an opaque path");
  EXPECT_TRUE(events.take().empty());
}

TEST(ProxyFailures, OnlyHttpAndHttpsAreAllowed) {
  // A file URL would otherwise be read from the local disk.
  std::ofstream("/tmp/vorn_proxy_file_scheme_probe") << "secret";
  for (const char* url : {"file://localhost/tmp", "file:///tmp", "ftp://127.0.0.1/x"}) {
    SCOPED_TRACE(url);
    auto result = fetch(client_for(url), "/vorn_proxy_file_scheme_probe");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message().rfind("All 1 validators failed, last error: Network error: ", 0), 0u)
        << result.error().message();
  }
}

TEST(ProxyFailures, AnHttp1OnlyServerFails) {
  // With --http1 the double speaks only HTTP/1, and the client fails against it with a network
  // error.
  auto server = start_proxy({"--http1"});
  ASSERT_TRUE(server);
  auto result = fetch(client_for("http://" + server->host_port()), "/model/x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message().rfind("All 1 validators failed, last error: Network error: ", 0), 0u)
      << result.error().message();
}

TEST(ProxyFailures, ProxyVariablesAreHonoured) {
  auto proxy = start_proxy({});
  ASSERT_TRUE(proxy);
  const std::string dead = "http://127.0.0.1:" + std::to_string(vorn::testing::free_port());
  for (const char* name : {"no_proxy", "NO_PROXY"}) unsetenv(name);
  setenv("http_proxy", dead.c_str(), 1);
  auto result = fetch(client_for("http://" + proxy->host_port()), "/model/through-proxy");
  // Cleared right after the fetch, so later fetches in this process are not routed through the
  // dead proxy.
  unsetenv("http_proxy");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message().rfind("All 1 validators failed, last error: Network error: ", 0), 0u)
      << result.error().message();
  // The double never saw the request, which shows the client went through http_proxy instead of
  // connecting straight to the address.
  EXPECT_EQ(requests_seen(*proxy).find("through-proxy"), std::string::npos);
}

}  // namespace

namespace {

// A local CA and a server certificate for 127.0.0.1, made with the openssl command.
struct LocalCa {
  LocalCa() {
    // mkdtemp rewrites the XXXXXX part in place, so the pattern has to be a writable array, not a
    // literal.
    char pattern[] = "/tmp/vorn_proxy_tls_XXXXXX";
    dir = mkdtemp(pattern);
    const std::string d = dir;
    const std::string script =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-subj '/CN=Vorn Test CA' -days 2 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf";
    // All output is discarded, and ok records whether every step succeeded; the tests assert it
    // before use. If a step failed, ca_pem is read from a missing file and stays empty.
    ok = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    std::ifstream in(d + "/ca.pem");
    ca_pem.assign(std::istreambuf_iterator<char>(in), {});
  }
  ~LocalCa() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string cert() const { return dir + "/server.pem"; }
  std::string key() const { return dir + "/server.key"; }
  std::string dir;
  std::string ca_pem;
  bool ok = false;
};

TEST(ProxyTls, TrustsTheCompiledRootsOrTheRootsItIsGiven) {
  LocalCa ca;
  ASSERT_TRUE(ca.ok);
  auto proxy = start_proxy({"--tls-cert", ca.cert(), "--tls-key", ca.key()});
  ASSERT_TRUE(proxy);
  const std::string url = "https://" + proxy->host_port();

  // With the compiled roots only: the certificate is refused.
  auto untrusting = client_for(url);
  // The local CA is not among the compiled roots, so the handshake is refused and reported as a
  // network error.
  auto refused = fetch(untrusting, "/status/200/6f6b");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message().rfind("All 1 validators failed, last error: Network error: ", 0), 0u)
      << refused.error().message();

  ProxyConfig trusting_config;
  // The given roots take the place of the defaults, so the compiled bundle is kept and the local
  // CA is appended to it.
  trusting_config.roots =
      std::make_shared<const std::string>(std::string(vorn::net::root_certificates()) + "\n" + ca.ca_pem + "\n");
  auto trusting = client_for(url, trusting_config);
  for (int i = 0; i < 3; ++i) {  // pooled connections are reused over TLS
    auto result = fetch(trusting, "/tls/" + std::to_string(i));
    ASSERT_TRUE(result.ok()) << failure_text(result);
    EXPECT_EQ(text_of(*result), "/tls/" + std::to_string(i));
  }
  // A zstd body over TLS checks that decompression works on top of the TLS layer.
  auto zipped = fetch(trusting, "/zstd/over-tls");
  ASSERT_TRUE(zipped.ok()) << failure_text(zipped);
  EXPECT_EQ(text_of(*zipped), "over-tls");

  // A TLS server that only offers HTTP/1.1 fails.
  auto http1 = start_proxy({"--http1", "--tls-cert", ca.cert(), "--tls-key", ca.key()});
  ASSERT_TRUE(http1);
  // The certificate is trusted here, so this failure comes from the HTTP/1.1-only protocol and not
  // from trust.
  auto old_protocol = fetch(client_for("https://" + http1->host_port(), trusting_config), "/model/x");
  ASSERT_FALSE(old_protocol.ok());
  EXPECT_EQ(old_protocol.error().message().rfind("All 1 validators failed, last error: Network error: ", 0), 0u)
      << old_protocol.error().message();
}

TEST(RootCertificates, TheCompiledBundleHoldsManyRoots) {
  auto count_roots = [](const std::string& bundle) {
    std::size_t count = 0;
    // Counts certificates by their PEM begin markers, resuming each search one character past the
    // previous match.
    for (std::size_t at = bundle.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
      ++count;
    }
    return count;
  };
  const std::string compiled(vorn::net::root_certificates());
  EXPECT_GT(count_roots(compiled), 50u);
  // What a client is given by default.
  EXPECT_EQ(*ProxyConfig().roots, compiled);
  EXPECT_EQ(*vorn::net::HttpClientOptions().roots, compiled);
  // One copy shared by every client.
  EXPECT_EQ(ProxyConfig().roots, vorn::net::HttpClientOptions().roots);
}

}  // namespace
