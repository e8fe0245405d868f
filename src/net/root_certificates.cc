/*
 * Serves the PEM root bundle linked in as a byte array, and lets tests append more roots. The test
 * roots live in one mutex-guarded string that trusted_root_certificates() reads and
 * add_test_root_certificate() extends, so only calls made after an add see that root.
 */
#include "net/root_certificates.h"

#include <cstddef>
#include <mutex>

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

std::string_view compiled_root_certificates() {
  return {reinterpret_cast<const char*>(detail::kRootCertificateBundle), detail::kRootCertificateBundleSize};
}

std::string trusted_root_certificates() {
  std::string all(compiled_root_certificates());
  auto& roots = test_roots();
  std::lock_guard lock(roots.mutex);
  if (!roots.pem.empty()) {
    // A newline goes in first so an added PEM block never starts on the bundle's last line, e.g.
    // when the bundle ends in "-----END CERTIFICATE-----" without '\n'.
    if (!all.empty() && all.back() != '\n') all += '\n';
    all += roots.pem;
  }
  return all;
}

void add_test_root_certificate(std::string pem) {
  auto& roots = test_roots();
  std::lock_guard lock(roots.mutex);
  // The same separator between successive test roots keeps each added block on its own lines.
  if (!roots.pem.empty() && roots.pem.back() != '\n') roots.pem += '\n';
  roots.pem += pem;
}

}  // namespace vorn::net
