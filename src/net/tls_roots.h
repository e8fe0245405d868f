// Root certificates for TLS: the web-PKI bundle compiled in at build time.
// The clients that speak TLS take their roots at construction, this bundle
// unless they are given others.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorn::net {

// The compiled-in bundle (PEM), never empty.
std::string_view root_certificates();

// The same bundle as one string that every client shares (about 200 KB: a
// copy per client would cost more than the rest of an idle client). Made once
// and never freed, since download threads read it until the process ends.
std::shared_ptr<const std::string> shared_root_certificates();

// gRPC takes a roots file named by GRPC_DEFAULT_SSL_ROOTS_FILE_PATH over its
// default roots. True when that variable names a file whose text is not this
// bundle's byte for byte (or that cannot be read); false when it names none,
// or a file that holds the bundle itself (commonly the system's bundle the
// build compiled in). A file is read once per version (its identity, size and
// times); otherwise this costs a stat().
bool environment_names_other_roots();

}  // namespace vorn::net
