// Endpoint texts: an absolute URI ("http://127.0.0.1:9000", "https://node.example/")
// or a bare authority ("127.0.0.1:9000"). Not the WHATWG parser: that one
// rejects a bare authority and trims blanks, and gRPC needs neither.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorn::net {

struct Endpoint {
  std::optional<std::string> scheme;  // as written; nothing for a bare authority
  std::string host;                   // as written; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;
  std::string authority;              // host and port as written, without user information

  // True for the scheme "https" in any letter case.
  bool https() const;
  // host:port with the scheme's default port (443 for https, else 80).
  std::string host_and_port() const;
};

// Fails with the texts "empty string", "invalid uri character", "invalid
// scheme", "invalid authority", "invalid port number" or "invalid format".
base::Result<Endpoint> parse_endpoint(std::string_view text);

}  // namespace vorn::net
