#include "net/tls_roots.h"

#include <cstddef>
#include <mutex>
#include <string_view>

namespace vorn::net {

namespace detail {
extern const unsigned char kRootCertificateBundle[];
extern const std::size_t kRootCertificateBundleSize;
}  // namespace detail

namespace {

struct TestRoots {
  std::mutex mutex;
  std::string pem;
};

// Leaked on purpose: channel and download threads may read it during exit.
TestRoots& test_roots() {
  static auto* roots = new TestRoots;
  return *roots;
}

}  // namespace

std::string root_certificates() {
  std::string all(reinterpret_cast<const char*>(detail::kRootCertificateBundle), detail::kRootCertificateBundleSize);
  auto& roots = test_roots();
  std::lock_guard lock(roots.mutex);
  if (!roots.pem.empty()) {
    if (!all.empty() && all.back() != '\n') all += '\n';
    all += roots.pem;
  }
  return all;
}

void add_test_root_certificate(const std::string& pem) {
  auto& roots = test_roots();
  std::lock_guard lock(roots.mutex);
  if (!roots.pem.empty() && roots.pem.back() != '\n') roots.pem += '\n';
  roots.pem += pem;
}

}  // namespace vorn::net
