#include "net/tls_roots.h"

namespace vorn::net {

// Generated from the system's certificate bundle (see CMakeLists.txt).
extern const char kCompiledRootCertificates[];

std::string_view root_certificates() { return kCompiledRootCertificates; }

std::shared_ptr<const std::string> shared_root_certificates() {
  static const auto* const shared =
      new std::shared_ptr<const std::string>(std::make_shared<const std::string>(kCompiledRootCertificates));
  return *shared;
}

}  // namespace vorn::net
