/*
 * Downloads a path from a list of validator proxies. fetch_model and fetch_submission_data build
 * the path, fetch_with_retry adds the configured timeout, and fetch_from_each walks a shuffled
 * copy of the addresses until one answers with a 2xx status. Each failed attempt is logged as a
 * warning and becomes the last error. When every address fails, the result is AllFailed with the
 * count tried and that last text. ProxyError holds a kind, a payload text, a tried count and a
 * status, and message() renders them.
 */
#include "sdk/proxy_client.h"

#include <algorithm>
#include <asio/use_awaitable.hpp>
#include <system_error>

#include "base/log.h"
#include "base/utf8.h"
#include "encoding/hex.h"
#include "sdk/thread_random.h"

namespace vorn::sdk {

namespace {

using Bytes = ProxyClient::Bytes;

asio::awaitable<base::Result<Bytes, ProxyError>> fetch_from_each(std::vector<ProxyAddress> addresses,
                                                                 net::HttpClient http, std::string path,
                                                                 std::chrono::milliseconds timeout) {
  // Each call tries the proxies in a new order, so repeated downloads do not always start at the
  // same proxy.
  std::shuffle(addresses.begin(), addresses.end(), thread_random());
  // tried also counts addresses whose URL fails to parse, so AllFailed reports every address in
  // the list.
  std::uint64_t tried = 0;
  std::string last_error;
  for (const auto& address : addresses) {
    ++tried;
    // The path is combined with the proxy's base URL. A parse failure skips this address without
    // sending a request.
    auto url = url::parse(path, &address.url);
    if (!url.ok()) {
      last_error = "Invalid URL: " + url.error().message();
      continue;
    }
    // A cancelled download ends here with operation_aborted, thrown into the caller.
    auto outcome = co_await http.async_get(url->href(), timeout, asio::use_awaitable);
    // This initial value is overwritten in every failure branch below before it is read.
    ProxyError failure = ProxyError::network("");
    if (outcome.ok()) {
      auto& response = outcome.value();
      if (response.status >= 200 && response.status <= 299) {
        base::log::emit_lazy(base::log::Level::Info, kProxyLogTarget, [&] {
          return "Successfully fetched " + std::to_string(response.body.size()) + " bytes from validator " +
                 validator_text(address.validator);
        });
        co_return std::move(response.body);
      }
      // A non-2xx reply keeps its status and its body as text; invalid UTF-8 in the body is
      // replaced rather than rejected.
      failure = ProxyError::validator_status(response.status,
                                             base::utf8_lossy(response.body.data(), response.body.size()));
    } else if (const auto status = outcome.error().status; status != 0 && !(status >= 200 && status <= 299)) {
      // A failure status whose body could not be read: the body counts as empty.
      failure = ProxyError::validator_status(status, "");
    } else {
      // A failed outcome whose status is 0 or within 200..299 counts as a network error with the
      // transport's text.
      failure = ProxyError::network(outcome.error().text);
    }
    // last_error holds the full message, so AllFailed nests it, for example "All 3 validators
    // failed, last error: Network error: ...".
    last_error = failure.message();
    base::log::emit_lazy(base::log::Level::Warn, kProxyLogTarget, [&] {
      return "Failed to fetch from validator " + validator_text(address.validator) + ": " + last_error;
    });
  }
  // Reached only after every address failed. create refuses an empty list, so tried is at least
  // one here.
  co_return base::fail(ProxyError::all_failed(tried, std::move(last_error)));
}

}  // namespace

ProxyError ProxyError::no_proxy_addresses() { return {ProxyErrorKind::NoProxyAddresses, ""}; }

ProxyError ProxyError::all_failed(std::uint64_t tried, std::string last_error) {
  ProxyError error(ProxyErrorKind::AllFailed, std::move(last_error));
  error.tried_ = tried;
  return error;
}

ProxyError ProxyError::client_build(std::string text) { return {ProxyErrorKind::ClientBuild, std::move(text)}; }

ProxyError ProxyError::network(std::string text) { return {ProxyErrorKind::Network, std::move(text)}; }

ProxyError ProxyError::validator_status(std::uint16_t status, std::string body_text) {
  ProxyError error(ProxyErrorKind::ValidatorStatus, std::move(body_text));
  error.status_ = status;
  return error;
}

ProxyError ProxyError::invalid_address(std::string text) { return {ProxyErrorKind::InvalidAddress, std::move(text)}; }

std::string ProxyError::message() const {
  switch (kind_) {
    case ProxyErrorKind::NoProxyAddresses: return "No validators have proxy addresses configured";
    case ProxyErrorKind::AllFailed: return "All " + std::to_string(tried_) + " validators failed, last error: " + text_;
    case ProxyErrorKind::ClientBuild: return "Failed to build HTTP client: " + text_;
    case ProxyErrorKind::Network: return "Network error: " + text_;
    case ProxyErrorKind::ValidatorStatus: return "Validator returned error " + std::to_string(status_) + ": " + text_;
    case ProxyErrorKind::InvalidAddress: return "Invalid proxy address format: " + text_;
  }
  // Reached only for a kind_ outside the enumerators; the bare text is returned.
  return text_;
}

std::string validator_text(const types::AuthorityPublicKeyBytes& key) { return "k#" + encoding::encode_hex(key.bytes); }

base::Result<ProxyClient, ProxyError> ProxyClient::create(std::vector<ProxyAddress> addresses, ProxyConfig config) {
  // The empty-list check runs before the HTTP client is built, so an empty list never creates a
  // client.
  if (addresses.empty()) return base::fail(ProxyError::no_proxy_addresses());
  auto http = net::HttpClient::create(net::HttpClientOptions{config.client_timeout, 10, config.roots});
  if (!http.ok()) return base::fail(ProxyError::client_build(std::move(http).error()));
  return ProxyClient(std::move(addresses), config, std::move(http).value());
}

base::Result<ProxyClient, ProxyError> ProxyClient::from_url(std::string_view url_text, ProxyConfig config) {
  auto url = url::parse(url_text);
  // The error text starts with the raw input, so the message names the address that failed to
  // parse.
  if (!url.ok()) return base::fail(ProxyError::invalid_address(std::string(url_text) + ": " + url.error().message()));
  std::vector<ProxyAddress> addresses;
  // The single address gets an all-zero validator key, so events name it with zero hex digits.
  addresses.push_back(ProxyAddress::from_url(std::move(url).value()));
  return create(std::move(addresses), std::move(config));
}

asio::awaitable<base::Result<Bytes, ProxyError>> ProxyClient::fetch_model(types::ObjectID model_id) const {
  return fetch_with_retry("/model/" + model_id.to_string());
}

asio::awaitable<base::Result<Bytes, ProxyError>> ProxyClient::fetch_submission_data(types::ObjectID target_id) const {
  return fetch_with_retry("/data/" + target_id.to_string());
}

asio::awaitable<base::Result<Bytes, ProxyError>> ProxyClient::fetch_with_retry(std::string path) const {
  return fetch_with_retry_and_timeout(std::move(path), config_.request_timeout);
}

// Not coroutines themselves: the download coroutine gets its own copies of the addresses and
// the HTTP client, so it never refers back to this object.
asio::awaitable<base::Result<Bytes, ProxyError>> ProxyClient::fetch_with_retry_and_timeout(
    std::string path, std::chrono::milliseconds timeout) const {
  // addresses_ and http_ are passed by value, so the download keeps its own copies even if this
  // client is destroyed while it runs.
  return fetch_from_each(addresses_, http_, std::move(path), timeout);
}

}  // namespace vorn::sdk
