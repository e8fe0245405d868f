// Hosts of URLs: the five kinds a URL's host can be, their parser and their serialisation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace vorn::url {

// A domain after IDNA processing: ASCII, lower case, never empty.
struct Domain {
  std::string name;
  friend bool operator==(const Domain&, const Domain&) = default;
};

// An IPv4 address as one 32-bit number, most significant byte first when written.
struct Ipv4Address {
  std::uint32_t value = 0;
  friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

// An IPv6 address as its eight 16-bit pieces.
struct Ipv6Address {
  std::array<std::uint16_t, 8> pieces{};
  friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};

// The host of a URL with a non-special scheme: percent-encoded text, never empty.
struct OpaqueHost {
  std::string text;
  friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};

// The empty host, as in "file:///x".
struct EmptyHost {
  friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};

using Host = std::variant<Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// Parses the text between "//" (and any userinfo) and the port or path. `opaque` is true for
// URLs with a non-special scheme, whose hosts are kept as percent-encoded text.
base::Result<Host> parse_host(std::string_view input, bool opaque);

// Host serialiser: dotted IPv4, bracketed and compressed IPv6, the text of the others.
std::string serialize_host(const Host& host);

// IPv4 parser: one to four parts in decimal, octal ("0" prefix) or hex ("0x" prefix),
// the last part filling the remaining bytes.
base::Result<Ipv4Address> parse_ipv4(std::string_view input);

// IPv6 parser on the text between the brackets, with "::" compression and a trailing IPv4 part.
base::Result<Ipv6Address> parse_ipv6(std::string_view input);

// True when the last dot-separated label (a trailing empty one aside) is a number, so that
// the host must be read as an IPv4 address.
bool ends_in_a_number(std::string_view input);

std::string serialize_ipv4(Ipv4Address address);
std::string serialize_ipv6(const Ipv6Address& address);  // without brackets

}  // namespace vorn::url
