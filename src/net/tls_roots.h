// Root certificates for TLS: the web-PKI bundle compiled in at build time,
// plus any root a test adds for its local certificate authority.
#pragma once

#include <string>

namespace vorn::net {

// The compiled-in bundle followed by the roots added for tests.
std::string root_certificates();

// For tests only: trusts `pem` as well, for channels made from now on.
void add_test_root_certificate(const std::string& pem);

}  // namespace vorn::net
