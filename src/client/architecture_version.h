// The model architecture version that the current protocol configuration
// names among its attributes, read from a GetEpoch reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "net/status.h"
#include "vorn/rpc/ledger_service.pb.h"

namespace vorn::client {

// The attribute of the protocol configuration that holds the architecture version.
inline constexpr std::string_view kArchitectureVersionAttribute = "model_architecture_version";

// An unsigned 64-bit decimal: an optional single "+", then one or more
// digits and nothing else, at most 18446744073709551615. Nothing otherwise.
std::optional<std::uint64_t> parse_architecture_version(std::string_view text);

// The architecture version of a GetEpoch reply: NotFound "protocol config
// not found" without an epoch or its protocol configuration, NotFound
// "model_architecture_version not found in protocol config" when the
// attribute is absent or does not parse.
base::Result<std::uint64_t, net::Status> architecture_version_from_reply(const rpc::GetEpochResponse& reply);

}  // namespace vorn::client
