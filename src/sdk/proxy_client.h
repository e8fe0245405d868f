// Downloads of model weights and submitted data from the validators' proxies over HTTP/2.
// A download tries every proxy once, in a fresh random order, until one answers with a
// success status; copies of a client share its HTTP connection pool.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_download.h"
#include "types/authority_keys.h"
#include "types/identifiers.h"
#include "url/url.h"

namespace vorn::sdk {

// The target under which the downloader's events are logged.
inline constexpr std::string_view kProxyLogTarget = "sdk::proxy_client";

enum class ProxyErrorKind {
  NoProxyAddresses,
  AllFailed,
  ClientBuild,
  Network,
  ValidatorStatus,
  InvalidAddress,
};

class ProxyError {
 public:
  // "No validators have proxy addresses configured"
  static ProxyError no_proxy_addresses();
  // "All {} validators failed, last error: {}"
  static ProxyError all_failed(std::uint64_t tried, std::string last_error);
  // "Failed to build HTTP client: {}"
  static ProxyError client_build(std::string text);
  // "Network error: {}"
  static ProxyError network(std::string text);
  // "Validator returned error {}: {}"
  static ProxyError validator_status(std::uint16_t status, std::string body_text);
  // "Invalid proxy address format: {}"
  static ProxyError invalid_address(std::string text);

  ProxyErrorKind kind() const { return kind_; }
  // The number of addresses tried (AllFailed).
  std::uint64_t tried() const { return tried_; }
  // The HTTP status (ValidatorStatus).
  std::uint16_t status() const { return status_; }
  // The payload text: the last error, the client's or parser's text, or the body text.
  const std::string& text() const { return text_; }
  std::string message() const;

  friend bool operator==(const ProxyError&, const ProxyError&) = default;

 private:
  ProxyError(ProxyErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ProxyErrorKind kind_;
  std::uint64_t tried_ = 0;
  std::uint16_t status_ = 0;
  std::string text_;
};

// One proxy: the validator it belongs to (named in events) and its base URL.
struct ProxyAddress {
  types::AuthorityPublicKeyBytes validator;
  url::Url url;

  // An address made from a URL alone has a validator key of 96 zero bytes.
  static ProxyAddress from_url(url::Url url) { return {types::AuthorityPublicKeyBytes{}, std::move(url)}; }
};

struct ProxyConfig {
  // Every download request: the whole exchange, from connecting to the end of the body.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // The HTTP client's default; every request sets its own, so this one never limits one.
  std::chrono::milliseconds client_timeout{std::chrono::seconds(600)};
  // The roots (PEM) that vouch for HTTPS proxies.
  std::shared_ptr<const std::string> roots = net::shared_root_certificates();
};

// "k#" and the 192 lowercase hex digits of the key: how events name a validator.
std::string validator_text(const types::AuthorityPublicKeyBytes& key);

class ProxyClient {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // NoProxyAddresses for an empty list; ClientBuild when the HTTP client cannot be made. Throws
  // runtime::ThreadStartFailure when the download thread cannot be started (HttpClient::create).
  static base::Result<ProxyClient, ProxyError> create(std::vector<ProxyAddress> addresses, ProxyConfig config = {});
  // One address with an all-zero validator key; InvalidAddress ("{url}: {parser error}") when
  // the text is not a URL; then as `create`.
  static base::Result<ProxyClient, ProxyError> from_url(std::string_view url_text, ProxyConfig config = {});

  // "/model/{id}" and "/data/{id}", the id as "0x" and 64 lowercase hex digits.
  asio::awaitable<base::Result<Bytes, ProxyError>> fetch_model(types::ObjectID model_id) const;
  asio::awaitable<base::Result<Bytes, ProxyError>> fetch_submission_data(types::ObjectID target_id) const;

  // Downloads `path` with the configured request time-out; the only error is AllFailed.
  // Cancelling the awaiting coroutine stops the running transfer.
  asio::awaitable<base::Result<Bytes, ProxyError>> fetch_with_retry(std::string path) const;
  asio::awaitable<base::Result<Bytes, ProxyError>> fetch_with_retry_and_timeout(
      std::string path, std::chrono::milliseconds timeout) const;

  const std::vector<ProxyAddress>& addresses() const { return addresses_; }
  const ProxyConfig& config() const { return config_; }

 private:
  ProxyClient(std::vector<ProxyAddress> addresses, ProxyConfig config, net::HttpClient http)
      : addresses_(std::move(addresses)), config_(config), http_(std::move(http)) {}

  std::vector<ProxyAddress> addresses_;
  ProxyConfig config_;
  net::HttpClient http_;
};

}  // namespace vorn::sdk
