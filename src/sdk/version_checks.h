// What the client checks of the node's API version: the version that the
// node's server text names must be the one this client speaks.
#pragma once

#include <string_view>

#include "base/result.h"
#include "sdk/error.h"

namespace vorn::sdk {

// The API version this client speaks.
inline constexpr std::string_view CLIENT_API_VERSION = "0.1.5";

// The piece of `server_version` after its last "/" (all of it without "/",
// empty when it ends with "/") must equal CLIENT_API_VERSION byte for byte;
// otherwise Error::version_mismatch with the whole server text.
base::Status<Error> check_server_api_version(std::string_view server_version);

}  // namespace vorn::sdk
