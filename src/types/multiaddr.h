// Network addresses in multiaddr text form ("/ip4/127.0.0.1/tcp/8080").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/codec.h"

namespace vorn::types {

// Why a multiaddr text was refused.
struct MultiaddrParseError {
  enum class Kind { InvalidMultiaddr, UnknownProtocolString };
  Kind kind = Kind::InvalidMultiaddr;
  std::string protocol;  // the unknown protocol name, for UnknownProtocolString

  // "invalid multiaddr", "unknown protocol string: {}".
  std::string message() const;
  // InvalidMultiaddr, UnknownProtocolString("{}") (the name quoted and escaped).
  std::string debug() const;
  friend bool operator==(const MultiaddrParseError&, const MultiaddrParseError&) = default;
};

class Multiaddr {
 public:
  struct Component {
    std::string protocol;
    std::string value;  // empty for protocols without a value
    bool operator==(const Component&) const = default;
  };

  // The empty address: no components.
  static Multiaddr empty() { return Multiaddr(); }
  // Parses the text form; errors: "invalid multiaddr", "unknown protocol string: {}".
  static Result<Multiaddr> from_str(std::string_view text);
  // The same parser with its typed error.
  static Result<Multiaddr, MultiaddrParseError> parse(std::string_view text);

  const std::vector<Component>& components() const { return components_; }
  bool is_empty() const { return components_.empty(); }
  // Canonical text form; the empty address is the empty text.
  std::string to_string() const;
  bool operator==(const Multiaddr&) const = default;

 private:
  std::vector<Component> components_;
};

template <>
struct Codec<Multiaddr> {
  static Value readable(const Multiaddr& v) { return Value(v.to_string()); }
  static void debug(std::string& out, const Multiaddr& v) {
    out += "Multiaddr(";
    out += v.to_string();
    out += ')';
  }
};

}  // namespace vorn::types
