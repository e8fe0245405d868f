/*
 * Turns a caller's endpoint request into an endpoint set, or into an EndpointError describing the
 * first rule it breaks.
 */
#include "sdk/chain_presets.h"

#include <utility>

namespace vorn::sdk {

base::Result<Endpoints, EndpointError> resolve_endpoints(EndpointRequest request) {
  // Without a chain, the caller's URLs pass through as given; none is checked or defaulted.
  if (!request.chain) {
    if (!request.rpc_url) return base::fail(EndpointError("Either rpc_url or chain must be provided"));
    return Endpoints{std::move(*request.rpc_url), std::move(request.scoring_url), std::move(request.admin_url),
                     std::move(request.faucet_url)};
  }
  const std::string& chain = *request.chain;
  if (chain != "testnet" && chain != "localnet") {
    return base::fail(EndpointError("Unknown chain \"" + chain + "\". Supported: \"testnet\", \"localnet\""));
  }
  // Checked after the name, so an unknown chain given with an rpc_url is reported as an unknown
  // chain.
  if (request.rpc_url || request.faucet_url) {
    return base::fail(EndpointError("Cannot provide rpc_url or faucet_url when chain=\"" + chain + "\""));
  }
  if (chain == "testnet") {
    return Endpoints{std::string(kTestnetRpcUrl), std::move(request.scoring_url), std::nullopt,
                     std::string(kTestnetFaucetUrl)};
  }
  // Here the chain is "localnet": a caller's scoring or administration URL is moved in when
  // present, else the loopback default is used.
  return Endpoints{std::string(kLocalnetRpcUrl),
                   request.scoring_url ? std::move(*request.scoring_url) : std::string(kLocalnetScoringUrl),
                   request.admin_url ? std::move(*request.admin_url) : std::string(kLocalnetAdminUrl),
                   std::string(kLocalnetFaucetUrl)};
}

}  // namespace vorn::sdk
