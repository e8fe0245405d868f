/*
 * Checks how resolve_endpoints turns an EndpointRequest into Endpoints. One table of accepted
 * requests is compared whole against the expected endpoints. A second table of refused requests is
 * compared by the exact text of the error message. Each loop uses ASSERT on the ok state, so a
 * case that lands on the wrong side of ok ends the test before later cases are checked.
 */
#include "sdk/chain_presets.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vorn::sdk {
namespace {

using Text = std::optional<std::string>;

TEST(ChainPresets, ResolveToTheirEndpoints) {
  // Each case pairs a label with a request given by position and the full Endpoints it must
  // resolve to; the label is shown only in failure messages.
  struct Case {
    const char* what;
    EndpointRequest request;
    Endpoints expected;
  };
  // A request lists, in order, the full node URL, the chain name, the scoring URL, the
  // administration URL and the faucet URL, and Endpoints hold full node, scoring, administration
  // and faucet. With "testnet", a given administration URL is dropped, and the full node and
  // faucet come from the kTestnet constants. With "localnet", each absent URL gets a loopback
  // default, while a given scoring or administration URL is kept.
  const Case cases[] = {
      {"no chain: the URLs as given",
       {"http://a:1", {}, "http://s:2", "http://d:3", "http://f:4"},
       {"http://a:1", "http://s:2", "http://d:3", "http://f:4"}},
      {"no chain, full node only", {"http://a:1", {}, {}, {}, {}}, {"http://a:1", {}, {}, {}}},
      {"testnet drops the administration URL",
       {{}, "testnet", "http://s:2", "http://d:3", {}},
       {std::string(kTestnetRpcUrl), "http://s:2", {}, std::string(kTestnetFaucetUrl)}},
      {"testnet without scoring",
       {{}, "testnet", {}, {}, {}},
       {std::string(kTestnetRpcUrl), {}, {}, std::string(kTestnetFaucetUrl)}},
      {"localnet fills every default",
       {{}, "localnet", {}, {}, {}},
       {"http://127.0.0.1:9000", "http://127.0.0.1:9124", "http://127.0.0.1:9125", "http://127.0.0.1:9123"}},
      {"localnet keeps a given scoring URL",
       {{}, "localnet", "http://s:2", {}, {}},
       {"http://127.0.0.1:9000", "http://s:2", "http://127.0.0.1:9125", "http://127.0.0.1:9123"}},
      {"localnet keeps a given administration URL",
       {{}, "localnet", {}, "http://d:3", {}},
       {"http://127.0.0.1:9000", "http://127.0.0.1:9124", "http://d:3", "http://127.0.0.1:9123"}},
  };
  for (const auto& c : cases) {
    // On failure the error message is printed with the case label, and ASSERT ends the test there.
    auto resolved = resolve_endpoints(c.request);
    ASSERT_TRUE(resolved.ok()) << c.what << ": " << resolved.error().message();
    // The result is compared whole, so a default filled in where none is wanted fails just as a
    // missing URL does.
    EXPECT_EQ(resolved.value(), c.expected) << c.what;
  }
}

// Each refused request must give exactly the listed message, word for word, including the quoted
// chain name.
TEST(ChainPresets, RefusedRequestsGiveTheirTexts) {
  struct Case {
    EndpointRequest request;
    const char* text;
  };
  // The first two rows show that without a full node URL or a chain, the other URLs do not help.
  // Testnet and localnet refuse a given full node or faucet URL. Chain names are matched case by
  // case, so "Testnet" and the empty name are unknown.
  const Case cases[] = {
      {{}, "Either rpc_url or chain must be provided"},
      {{{}, {}, "http://s:2", "http://d:3", "http://f:4"}, "Either rpc_url or chain must be provided"},
      {{"http://a:1", "testnet", {}, {}, {}}, "Cannot provide rpc_url or faucet_url when chain=\"testnet\""},
      {{{}, "testnet", {}, {}, "http://f:4"}, "Cannot provide rpc_url or faucet_url when chain=\"testnet\""},
      {{"http://a:1", "localnet", {}, {}, {}}, "Cannot provide rpc_url or faucet_url when chain=\"localnet\""},
      {{{}, "localnet", {}, {}, "http://f:4"}, "Cannot provide rpc_url or faucet_url when chain=\"localnet\""},
      {{{}, "Testnet", {}, {}, {}}, "Unknown chain \"Testnet\". Supported: \"testnet\", \"localnet\""},
      {{{}, "", {}, {}, {}}, "Unknown chain \"\". Supported: \"testnet\", \"localnet\""},
      // The chain name is checked before the refused URLs.
      {{"http://a:1", "mainnet", {}, {}, {}}, "Unknown chain \"mainnet\". Supported: \"testnet\", \"localnet\""},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_endpoints(c.request);
    // ASSERT_FALSE stops at a request that resolved, before error() is read.
    ASSERT_FALSE(resolved.ok()) << c.text;
    EXPECT_EQ(resolved.error().message(), c.text);
  }
}

}  // namespace
}  // namespace vorn::sdk
