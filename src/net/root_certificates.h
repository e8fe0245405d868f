// The root certificates trusted for TLS: the web-PKI bundle compiled into the library at build
// time (Debian's ca-certificates), so no connection depends on files or variables of the host,
// plus any root a test adds.
#pragma once

#include <string>
#include <string_view>

namespace vorn::net {

// The compiled-in bundle, PEM text.
std::string_view compiled_root_certificates();

// The compiled-in bundle followed by every root added with `add_test_root_certificate`.
// Clients and channels read it when they are made.
std::string trusted_root_certificates();

// Test-only: trusts one more root certificate (PEM text) in clients and channels made after
// the call. Production code never calls it.
void add_test_root_certificate(std::string pem);

}  // namespace vorn::net
