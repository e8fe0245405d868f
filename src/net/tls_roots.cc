#include "net/tls_roots.h"

#include <mutex>

namespace vorn::net {

// Generated from the system's certificate bundle (see CMakeLists.txt).
extern const char kCompiledRootCertificates[];

namespace {
std::mutex g_roots_mutex;
std::string* g_test_roots = nullptr;  // leaked: read by threads that may outlive statics
}  // namespace

std::string root_certificates() {
  std::string roots = kCompiledRootCertificates;
  std::lock_guard hold(g_roots_mutex);
  if (g_test_roots) roots += *g_test_roots;
  return roots;
}

void add_test_root_certificate(const std::string& pem) {
  std::lock_guard hold(g_roots_mutex);
  if (!g_test_roots) g_test_roots = new std::string();
  *g_test_roots += "\n" + pem + "\n";
}

}  // namespace vorn::net
