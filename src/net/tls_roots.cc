#include "net/tls_roots.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace vorn::net {
namespace {

// What identifies one version of a file: read again when any of it changes.
struct FileVersion {
  std::string path;
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  struct timespec changed;

  bool operator==(const FileVersion& other) const {
    auto same_time = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return path == other.path && device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
  }
};

// The last roots file compared with the bundle, and the outcome.
struct LastComparison {
  std::mutex mutex;
  std::optional<FileVersion> file;  // guarded by mutex
  bool other = true;                // guarded by mutex
};

bool holds_other_roots(const char* path, off_t size) {
  std::string_view compiled = root_certificates();
  if (size < 0 || static_cast<std::size_t>(size) != compiled.size()) return true;
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.is_open() || text != compiled;
}

}  // namespace

// Generated from the system's certificate bundle (see CMakeLists.txt).
extern const char kCompiledRootCertificates[];

std::string_view root_certificates() { return kCompiledRootCertificates; }

std::shared_ptr<const std::string> shared_root_certificates() {
  static const auto* const shared =
      new std::shared_ptr<const std::string>(std::make_shared<const std::string>(kCompiledRootCertificates));
  return *shared;
}

bool environment_names_other_roots() {
  const char* path = std::getenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH");
  if (path == nullptr || *path == '\0') return false;
  struct stat info {};
  if (::stat(path, &info) != 0) return true;
  FileVersion version{path, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  // Never destroyed: clients may be made while the process exits.
  static auto* const last = new LastComparison();
  std::lock_guard lock(last->mutex);
  if (last->file != version) {
    last->other = holds_other_roots(path, info.st_size);
    last->file = std::move(version);
  }
  return last->other;
}

}  // namespace vorn::net
