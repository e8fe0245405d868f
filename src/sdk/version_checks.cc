/*
 * Takes the text after the last slash of the server version, or the whole text when there is no
 * slash, and compares it with CLIENT_API_VERSION. For example, "node/0.1.5" passes and
 * "node/0.1.6" fails.
 */
#include "sdk/version_checks.h"

namespace vorn::sdk {

base::Status<Error> check_server_api_version(std::string_view server_version) {
  std::string_view piece = server_version;
  if (auto slash = server_version.rfind('/'); slash != std::string_view::npos) {
    piece = server_version.substr(slash + 1);
  }
  if (piece == CLIENT_API_VERSION) return base::ok_unit;
  return base::fail(Error::version_mismatch(CLIENT_API_VERSION, server_version));
}

}  // namespace vorn::sdk
