// URLs as the WHATWG URL Standard defines them: the parsed record, its parser and its
// serialisation. Two texts that parse to the same record serialise to the same `href()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "url/host.h"

namespace vorn::url {

class Url;

// Basic URL parser. `input` is UTF-8 text; a relative reference is resolved against `base`.
// Fails with one of the texts of "url/errors.h".
base::Result<Url> parse(std::string_view input, const Url* base = nullptr);

// True for the special schemes: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme (none for file and non-special schemes).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// A parsed URL. Only `parse` makes one, so every Url is a valid absolute URL.
class Url {
 public:
  // The record.
  const std::string& scheme() const { return scheme_; }      // lower case, without ":"
  const std::string& username() const { return username_; }  // percent-encoded
  const std::string& password() const { return password_; }  // percent-encoded
  const std::optional<Host>& host_record() const { return host_; }
  std::optional<std::uint16_t> port_number() const { return port_; }  // none when default
  bool has_opaque_path() const { return std::holds_alternative<std::string>(path_); }
  // Path segments, percent-encoded; empty for an opaque path.
  const std::vector<std::string>& path_segments() const;
  const std::optional<std::string>& query() const { return query_; }  // without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // without "#"

  bool is_special() const { return is_special_scheme(scheme_); }
  bool includes_credentials() const { return !username_.empty() || !password_.empty(); }

  // The URL serialiser; `href()` includes the fragment.
  std::string href() const { return serialize(false); }
  std::string serialize(bool exclude_fragment) const;

  // The component getters of the URL API, each exactly as the standard's `URL` object gives it.
  std::string protocol() const { return scheme_ + ":"; }  // "https:"
  std::string host() const;                                // "example.com:8080"
  std::string hostname() const;                            // "example.com", "[::1]"
  std::string port() const;                                // "8080", or "" for none
  std::string pathname() const;                            // "/a/b", or the opaque path
  std::string search() const;                              // "?q", or "" when empty or none
  std::string hash() const;                                // "#f", or "" when empty or none
  // ASCII serialisation of the origin: "https://example.com" for http(s)/ws(s)/ftp and for
  // blob: URLs wrapping an http(s) URL; "null" (an opaque origin) for everything else.
  std::string origin() const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Parser;
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::variant<std::vector<std::string>, std::string> path_;  // segments, or an opaque path
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace vorn::url
