/*
 * Parses multiaddr text into protocol and value components and prints it back in canonical form.
 * parse walks the slash-separated parts and looks each name up in a fixed protocol table. For a
 * protocol that takes a value, it consumes the next part and normalises it through
 * canonical_value. from_str wraps parse and turns the typed MultiaddrParseError into its message
 * text.
 */
#include "types/multiaddr.h"

#include <arpa/inet.h>

#include <charconv>

#include "base/split.h"
#include "encoding/base58.h"

namespace vorn::types {

namespace {

enum class Kind { None, Ip4, Ip6, Port, Name, Base58 };

struct Protocol {
  std::string_view name;
  Kind kind;
};

constexpr Protocol kProtocols[] = {
    {"ip4", Kind::Ip4},          {"ip6", Kind::Ip6},      {"tcp", Kind::Port},    {"udp", Kind::Port},
    {"dccp", Kind::Port},        {"sctp", Kind::Port},    {"dns", Kind::Name},    {"dns4", Kind::Name},
    {"dns6", Kind::Name},        {"dnsaddr", Kind::Name}, {"p2p", Kind::Base58},  {"ipfs", Kind::Base58},
    {"quic", Kind::None},        {"quic-v1", Kind::None}, {"udt", Kind::None},    {"utp", Kind::None},
    {"http", Kind::None},        {"https", Kind::None},   {"ws", Kind::None},     {"wss", Kind::None},
    {"tls", Kind::None},         {"noise", Kind::None},   {"webrtc", Kind::None}, {"webtransport", Kind::None},
    {"p2p-circuit", Kind::None},
};

// A peer id is a multihash of a few dozen bytes; the bound keeps the quadratic
// Base58 decode of a long untrusted text short.
constexpr size_t kMaxPeerIdBytes = 128;

// Returns the value's canonical spelling. IP addresses round-trip through inet_pton and inet_ntop,
// so "::0001" becomes "::1", and ports round-trip through from_chars, so "080" becomes "80". Names
// and peer ids are kept as typed.
Result<std::string> canonical_value(Kind kind, std::string_view value) {
  auto invalid = [] { return base::fail("invalid multiaddr"); };
  switch (kind) {
    case Kind::Ip4: {
      in_addr a{};
      std::string v(value);
      if (inet_pton(AF_INET, v.c_str(), &a) != 1) return invalid();
      char buf[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &a, buf, sizeof buf);
      return std::string(buf);
    }
    case Kind::Ip6: {
      in6_addr a{};
      std::string v(value);
      if (inet_pton(AF_INET6, v.c_str(), &a) != 1) return invalid();
      char buf[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, &a, buf, sizeof buf);
      return std::string(buf);
    }
    case Kind::Port: {
      uint16_t port = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      // Rejects values above 65535, trailing text such as "80x", and an empty value.
      if (ec != std::errc() || p != value.data() + value.size() || value.empty()) return invalid();
      return std::to_string(port);
    }
    case Kind::Name:
      if (value.empty()) return invalid();
      return std::string(value);
    case Kind::Base58:
      // The peer id is only validated by decoding; the original Base58 text is kept.
      if (value.empty() || !encoding::decode_base58(value, kMaxPeerIdBytes).ok()) return invalid();
      return std::string(value);
    case Kind::None: return std::string();
  }
  return invalid();
}

}  // namespace

std::string MultiaddrParseError::message() const {
  return kind == Kind::InvalidMultiaddr ? std::string("invalid multiaddr") : "unknown protocol string: " + protocol;
}

std::string MultiaddrParseError::debug() const {
  if (kind == Kind::InvalidMultiaddr) return "InvalidMultiaddr";
  std::string out = "UnknownProtocolString(";
  debug_quoted(out, protocol);
  out += ')';
  return out;
}

Result<Multiaddr> Multiaddr::from_str(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed.ok()) return base::fail(parsed.error().message());
  return std::move(parsed).value();
}

Result<Multiaddr, MultiaddrParseError> Multiaddr::parse(std::string_view text) {
  const MultiaddrParseError invalid{MultiaddrParseError::Kind::InvalidMultiaddr, {}};
  Multiaddr out;
  // Both the empty text and a lone slash give the empty address.
  if (text.empty() || text == "/") return out;
  if (text[0] != '/') return base::fail(invalid);
  text.remove_prefix(1);
  std::vector<std::string_view> parts = base::split(text, '/');
  // When the text ends in a slash the last part is empty, and only that one is dropped. So "//"
  // still leaves an empty name, which fails as an unknown protocol.
  if (!parts.empty() && parts.back().empty()) parts.pop_back();  // one trailing slash
  for (size_t i = 0; i < parts.size(); ++i) {
    const Protocol* proto = nullptr;
    // This is a linear scan of the 25-entry table with no early exit; the names are distinct, so
    // at most one matches.
    for (const auto& p : kProtocols)
      if (p.name == parts[i]) proto = &p;
    if (!proto) {
      return base::fail(MultiaddrParseError{MultiaddrParseError::Kind::UnknownProtocolString, std::string(parts[i])});
    }
    Component c{std::string(proto->name), ""};
    if (proto->kind != Kind::None) {
      // A value protocol at the end, as in "/tcp", has no value part and fails as invalid.
      if (++i >= parts.size()) return base::fail(invalid);
      auto value = canonical_value(proto->kind, parts[i]);
      // Every value failure becomes InvalidMultiaddr; canonical_value's message is dropped.
      if (!value.ok()) return base::fail(invalid);
      c.value = std::move(value).value();
    }
    out.components_.push_back(std::move(c));
  }
  return out;
}

// Components with an empty value print only their protocol. For example, "/ip6/::0001/tcp/080/"
// prints as "/ip6/::1/tcp/80".
std::string Multiaddr::to_string() const {
  std::string s;
  for (const auto& c : components_) {
    s += '/';
    s += c.protocol;
    if (!c.value.empty()) {
      s += '/';
      s += c.value;
    }
  }
  return s;
}

}  // namespace vorn::types
