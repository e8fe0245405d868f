// The endpoints a client is built from: the caller's URLs, or a chain preset
// ("testnet" or "localnet") with the URLs it allows the caller to add.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorn::sdk {

// The test network's public endpoints.
inline constexpr std::string_view kTestnetRpcUrl = "https://fullnode.testnet.vorn.network:443";
inline constexpr std::string_view kTestnetFaucetUrl = "https://faucet.testnet.vorn.network:443";

// The local network's fixed loopback endpoints.
inline constexpr std::string_view kLocalnetRpcUrl = "http://127.0.0.1:9000";
inline constexpr std::string_view kLocalnetFaucetUrl = "http://127.0.0.1:9123";
inline constexpr std::string_view kLocalnetScoringUrl = "http://127.0.0.1:9124";
inline constexpr std::string_view kLocalnetAdminUrl = "http://127.0.0.1:9125";

// What the caller gave; an absent value and None are the same.
struct EndpointRequest {
  std::optional<std::string> rpc_url;
  std::optional<std::string> chain;
  std::optional<std::string> scoring_url;
  std::optional<std::string> admin_url;
  std::optional<std::string> faucet_url;
};

struct Endpoints {
  std::string rpc_url;
  std::optional<std::string> scoring_url;
  std::optional<std::string> admin_url;
  std::optional<std::string> faucet_url;

  friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

// A request no endpoint set can be made of (the caller's mistake).
class EndpointError {
 public:
  explicit EndpointError(std::string text) : text_(std::move(text)) {}
  const std::string& message() const { return text_; }

 private:
  std::string text_;
};

// No chain: the caller's URLs, the full node's required ("Either rpc_url or
// chain must be provided"). "testnet": the public endpoints and the caller's
// scoring URL; a given administration URL is dropped. "localnet": the
// loopback endpoints, with the caller's scoring and administration URLs in
// place of the defaults. Both presets refuse a full-node or faucet URL; any
// other chain name (letter case counts) is refused.
base::Result<Endpoints, EndpointError> resolve_endpoints(EndpointRequest request);

}  // namespace vorn::sdk
