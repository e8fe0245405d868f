// Root certificates for TLS: the web-PKI bundle compiled in at build time (Debian's
// ca-certificates), so no connection depends on files or variables of the host, plus any
// root a test adds for its local certificate authority.
#pragma once

#include <string>

namespace vorn::net {

// The compiled-in bundle followed by the roots added for tests (PEM text).
std::string root_certificates();

// For tests only: trusts `pem` as well, for clients and channels made from now on.
void add_test_root_certificate(const std::string& pem);

}  // namespace vorn::net
