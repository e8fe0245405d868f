#include "net/tls_roots.h"

namespace vorn::net {

// Generated from the system's certificate bundle (see CMakeLists.txt).
extern const char kCompiledRootCertificates[];

std::string_view root_certificates() { return kCompiledRootCertificates; }

}  // namespace vorn::net
