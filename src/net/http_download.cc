#include "net/http_download.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <variant>

#include "net/tls_roots.h"
#include "runtime/thread_group.h"

namespace vorn::net {

namespace detail {

// One connection pool (a libcurl share of connections) and the trusted roots read when the
// client was made. Freed on the download thread, where its connections live.
struct HttpClientState {
  CURLSH* share = nullptr;
  std::shared_ptr<const std::string> root_certificates;
  HttpClientOptions options;

  ~HttpClientState();
};

}  // namespace detail

namespace {

using detail::HttpClientState;

// One running GET; owned by the download thread.
struct Transfer {
  HttpClient::TransferId id = 0;
  CURL* easy = nullptr;
  std::shared_ptr<HttpClientState> client;
  std::unique_ptr<TransferCallback> done;
  std::string url;
  long timeout_ms = 0;
  std::vector<std::uint8_t> body;
  bool body_too_large = false;  // the body could not be allocated: the transfer was stopped
  std::uint16_t final_status = 0;  // status of the last final (not redirected) response
  char error_text[CURL_ERROR_SIZE] = {};
};

struct StartCommand {
  std::unique_ptr<Transfer> transfer;
};
struct CancelCommand {
  HttpClient::TransferId id;
};
struct ReleaseCommand {
  CURLSH* share;
};
using Command = std::variant<StartCommand, CancelCommand, ReleaseCommand>;

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // No exception may leave a callback of libcurl's: a body that cannot grow
  // stops the transfer (libcurl takes a short count as a write error).
  try {
    transfer->body.insert(transfer->body.end(), reinterpret_cast<const std::uint8_t*>(data),
                          reinterpret_cast<const std::uint8_t*>(data) + n);
  } catch (const std::bad_alloc&) {
    transfer->body_too_large = true;
    return 0;
  }
  return n;
}

// Notes the status of each header block that ends a final response (one that is not
// followed to another location).
size_t read_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const bool blank_line = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  if (blank_line) {
    long code = 0;
    char* redirect = nullptr;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(transfer->easy, CURLINFO_REDIRECT_URL, &redirect);
    if (code >= 200 && code <= 65535 && redirect == nullptr) transfer->final_status = static_cast<std::uint16_t>(code);
  }
  return n;
}

std::string curl_error_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && detail[0] != '\0') {
    text += ": ";
    text += detail;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
  return text;
}

// The download thread and its multi handle. Made on first use and never
// destroyed: the thread runs until the process ends. Commands submitted while
// the thread is not running wait for it: HttpClient::create starts it (and
// throws when it cannot), so every transfer comes after a start.
class DownloadDriver {
 public:
  static DownloadDriver& instance() {
    static DownloadDriver* driver = new DownloadDriver;
    return *driver;
  }

  // Throws runtime::ThreadStartFailure when the thread cannot be started.
  void start() { thread_.start(); }

  void submit(Command command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  // Named by its ThreadGroup, or it would carry the name of the thread that
  // made it (a runtime worker's).
  DownloadDriver() : multi_(curl_multi_init()) {}

  void run() {
    for (;;) {
      std::vector<Command> commands;
      {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
      }
      for (auto& command : commands) handle(command);
      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        finish(transfer->id, message->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  void handle(Command& command) {
    if (auto* start = std::get_if<StartCommand>(&command)) {
      begin(std::move(start->transfer));
    } else if (auto* cancel = std::get_if<CancelCommand>(&command)) {
      auto found = transfers_.find(cancel->id);
      if (found == transfers_.end()) return;
      auto transfer = std::move(found->second);
      transfers_.erase(found);
      release_handle(*transfer);
      auto done = std::move(transfer->done);
      transfer.reset();
      done->done(asio::error::operation_aborted, base::fail(HttpError{"download cancelled"}));
    } else {
      curl_share_cleanup(std::get<ReleaseCommand>(command).share);
    }
  }

  void begin(std::unique_ptr<Transfer> transfer) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      transfer->done->done({}, base::fail(HttpError{"failed to make a transfer handle"}));
      return;
    }
    transfer->easy = easy;
    // libcurl only reads a NOCOPY blob; its field is not const.
    curl_blob roots{const_cast<char*>(transfer->client->root_certificates->data()),
                    transfer->client->root_certificates->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, transfer->timeout_ms);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, zstd");
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, transfer->client->share);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, transfer->client->options.max_idle_connections);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, read_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_text);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    if (transfer->url.rfind("http:", 0) == 0) {
      // libcurl 7.88 fails a second request on a reused plain-text connection opened with prior
      // knowledge ("Error in the HTTP2 framing layer"): plain-text requests, and the requests
      // of their redirects, each get a connection of their own. TLS connections are pooled.
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      curl_easy_cleanup(easy);
      transfer->done->done({}, base::fail(HttpError{"failed to start the transfer"}));
      return;
    }
    const auto id = transfer->id;
    transfers_.emplace(id, std::move(transfer));
  }

  void release_handle(Transfer& transfer) {
    curl_multi_remove_handle(multi_, transfer.easy);
    curl_easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
  }

  void finish(HttpClient::TransferId id, CURLcode result) {
    auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    auto transfer = std::move(found->second);
    transfers_.erase(found);

    long code = 0;
    long version = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(transfer->easy, CURLINFO_HTTP_VERSION, &version);
    std::string error_text = transfer->error_text;
    release_handle(*transfer);

    auto done = std::move(transfer->done);
    if (result != CURLE_OK) {
      HttpError error{transfer->body_too_large ? std::string("out of memory for the response body")
                                               : curl_error_text(result, error_text.c_str()),
                      0};
      if (version == CURL_HTTP_VERSION_2_0) error.status = transfer->final_status;
      transfer.reset();
      done->done({}, base::fail(std::move(error)));
      return;
    }
    if (version != CURL_HTTP_VERSION_2_0) {
      transfer.reset();
      done->done({}, base::fail(HttpError{"the server did not answer over HTTP/2"}));
      return;
    }
    HttpResponse response{static_cast<std::uint16_t>(code), std::move(transfer->body)};
    transfer.reset();
    done->done({}, HttpOutcome(std::move(response)));
  }

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<Command> commands_;
  std::unordered_map<HttpClient::TransferId, std::unique_ptr<Transfer>> transfers_;  // download thread only
  runtime::ThreadGroup thread_{"vorn-download", 1, [this] { run(); }};               // last: it uses the above
};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

detail::HttpClientState::~HttpClientState() {
  if (share != nullptr) DownloadDriver::instance().submit(ReleaseCommand{share});
}

base::Result<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
  init_curl_once();
  // The download thread first, so that a failure to start it shows at once.
  DownloadDriver::instance().start();
  auto state = std::make_shared<HttpClientState>();
  state->options = options;
  state->root_certificates = options.roots;
  state->share = curl_share_init();
  if (state->share == nullptr) return base::Unexpected<std::string>{"libcurl could not make a connection pool"};
  if (const CURLSHcode code = curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      code != CURLSHE_OK) {
    std::string text = curl_share_strerror(code);
    curl_share_cleanup(state->share);
    state->share = nullptr;
    return base::Unexpected<std::string>{std::move(text)};
  }
  return HttpClient(std::move(state));
}

HttpClient::TransferId HttpClient::next_transfer_id() {
  static std::atomic<TransferId> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void HttpClient::start_get(TransferId id, std::string url, std::chrono::milliseconds timeout,
                           std::unique_ptr<TransferCallback> done) const {
  auto transfer = std::make_unique<Transfer>();
  transfer->id = id;
  transfer->client = state_;
  transfer->done = std::move(done);
  transfer->url = std::move(url);
  // libcurl reads 0 as "no time-out": the shortest time-out it knows is 1 ms.
  transfer->timeout_ms = timeout.count() <= 0 ? 1L : static_cast<long>(timeout.count());
  DownloadDriver::instance().submit(StartCommand{std::move(transfer)});
}

void HttpClient::cancel(TransferId id) { DownloadDriver::instance().submit(CancelCommand{id}); }

std::chrono::milliseconds HttpClient::default_timeout() const { return state_->options.default_timeout; }

}  // namespace vorn::net
