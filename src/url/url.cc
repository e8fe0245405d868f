// URL serialisation and the component getters.
#include "url/url.h"

namespace vorn::url {

namespace {

struct SchemePort {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};

// The file scheme is special but has no default port, so default_port returns none for it, just as
// it does for schemes not listed here.
constexpr SchemePort kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.scheme == scheme) return true;
  }
  return false;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.scheme == scheme) return s.port;
  }
  return std::nullopt;
}

// Returns a static empty list for an opaque path, so callers always get a reference without
// checking the path kind.
const std::vector<std::string>& Url::path_segments() const {
  static const std::vector<std::string> kNone;
  const auto* segments = std::get_if<std::vector<std::string>>(&path_);
  return segments ? *segments : kNone;
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (includes_credentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += serialize_host(*host_);
    if (port_) out += ":" + std::to_string(*port_);
  }
  // Without a host, a path starting with an empty segment would read back as a host.
  const auto& segments = path_segments();
  if (!host_ && !has_opaque_path() && segments.size() > 1 && segments[0].empty()) out += "/.";
  out += pathname();
  if (query_) out += "?" + *query_;
  if (!exclude_fragment && fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::host() const {
  if (!host_) return {};
  std::string out = serialize_host(*host_);
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::string Url::hostname() const { return host_ ? serialize_host(*host_) : std::string(); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  if (const auto* opaque = std::get_if<std::string>(&path_)) return *opaque;
  std::string out;
  for (const auto& segment : path_segments()) out += "/" + segment;
  return out;
}

// An empty query and no query both give "", unlike serialize(), which keeps a bare "?".
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner.ok() && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace vorn::url
