// What the client checks of the node's versions: the API version that the
// node's server text names, and the model architecture version among the
// attributes of the current protocol configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "net/status.h"
#include "sdk/error.h"
#include "vorn/rpc/ledger_service.pb.h"

namespace vorn::sdk {

// The API version this client speaks.
inline constexpr std::string_view CLIENT_API_VERSION = "0.1.5";

// The attribute of the protocol configuration that holds the architecture version.
inline constexpr std::string_view kArchitectureVersionAttribute = "model_architecture_version";

// The piece of `server_version` after its last "/" (all of it without "/",
// empty when it ends with "/") must equal CLIENT_API_VERSION byte for byte;
// otherwise Error::version_mismatch with the whole server text.
base::Status<Error> check_server_api_version(std::string_view server_version);

// An unsigned 64-bit decimal: an optional single "+", then one or more
// digits and nothing else, at most 18446744073709551615. Nothing otherwise.
std::optional<std::uint64_t> parse_architecture_version(std::string_view text);

// The architecture version of a GetEpoch reply: NotFound "protocol config
// not found" without an epoch or its protocol configuration, NotFound
// "model_architecture_version not found in protocol config" when the
// attribute is absent or does not parse.
base::Result<std::uint64_t, net::Status> architecture_version_from_reply(const rpc::GetEpochResponse& reply);

}  // namespace vorn::sdk
