// Root certificates for TLS: the web-PKI bundle compiled in at build time.
// The clients that speak TLS take their roots at construction, this bundle
// unless they are given others.
#pragma once

#include <string_view>

namespace vorn::net {

// The compiled-in bundle (PEM), never empty.
std::string_view root_certificates();

}  // namespace vorn::net
