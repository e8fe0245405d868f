/*
 * Parses an endpoint text in two stages. parse_endpoint checks every byte, splits off a scheme
 * before the first "://" and cuts the authority at the first '/', '?' or '#'. parse_authority then
 * drops user information and splits the host from the port. Each failure returns one fixed text.
 */
#include "net/endpoint.h"

#include <cctype>

namespace vorn::net {
namespace {

bool is_uri_character(unsigned char c) {
  // Rejects control bytes, the space (0x20), DEL and every byte above it, so non-ASCII text fails
  // as "invalid uri character".
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return false;
    default: return true;
  }
}

// A letter first, then letters, digits, '+', '-' or '.': "grpc+tls" passes, "1http" fails.
bool is_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool is_host_character(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '!' || c == '$' ||
         c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=';
}

base::Result<Endpoint> parse_authority(std::string_view authority, Endpoint endpoint) {
  // The last '@' ends the user information: "user:pw@node:9000" leaves "node:9000".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return base::fail("invalid authority");
  std::string_view host;
  std::string_view rest;
  if (authority.front() == '[') {
    auto close = authority.find(']');
    // close == 1 is "[]", an empty bracketed host; inside the brackets only hex digits, ':' and
    // '.' pass, as in "[::1]:50051".
    if (close == std::string_view::npos || close == 1) return base::fail("invalid authority");
    for (unsigned char c : authority.substr(1, close - 1)) {
      if (!std::isxdigit(c) && c != ':' && c != '.') return base::fail("invalid authority");
    }
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return base::fail("invalid authority");
  } else {
    // Only the first colon splits: in "node:1:2" the port text "1:2" fails as "invalid port
    // number".
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.empty()) return base::fail("invalid authority");
    for (unsigned char c : host) {
      if (!is_host_character(c)) return base::fail("invalid authority");
    }
  }
  if (!rest.empty()) {
    auto digits = rest.substr(1);
    // "node:" leaves the port unset, so host_and_port falls back to the scheme's default.
    if (!digits.empty()) {
      std::uint32_t value = 0;
      for (unsigned char c : digits) {
        if (!std::isdigit(c)) return base::fail("invalid port number");
        value = value * 10 + (c - '0');
        // Checked after every digit, so the value never overflows: "65536" fails at its last
        // digit, and "0080" gives 80.
        if (value > 65535) return base::fail("invalid port number");
      }
      endpoint.port = static_cast<std::uint16_t>(value);
    }
  }
  endpoint.host = std::string(host);
  endpoint.authority = std::string(authority);
  return endpoint;
}

}  // namespace

bool Endpoint::https() const {
  if (!scheme || scheme->size() != 5) return false;
  static constexpr std::string_view kHttps = "https";
  for (std::size_t i = 0; i < 5; ++i) {
    if (std::tolower(static_cast<unsigned char>((*scheme)[i])) != kHttps[i]) return false;
  }
  return true;
}

std::string Endpoint::host_and_port() const { return host + ":" + std::to_string(port ? *port : (https() ? 443 : 80)); }

base::Result<Endpoint> parse_endpoint(std::string_view text) {
  if (text.empty()) return base::fail("empty string");
  for (unsigned char c : text) {
    if (!is_uri_character(c)) return base::fail("invalid uri character");
  }
  Endpoint endpoint;
  auto separator = text.find("://");
  // "http:node" has no "://", so it is a bare authority whose port text "node" fails.
  if (separator == std::string_view::npos) {
    // A bare authority: nothing after it.
    if (text.find_first_of("/?#") != std::string_view::npos) return base::fail("invalid format");
    return parse_authority(text, std::move(endpoint));
  }
  auto scheme = text.substr(0, separator);
  if (!is_scheme(scheme)) return base::fail("invalid scheme");
  endpoint.scheme = std::string(scheme);
  auto rest = text.substr(separator + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  return parse_authority(authority, std::move(endpoint));
}

}  // namespace vorn::net
