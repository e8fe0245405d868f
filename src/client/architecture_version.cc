/*
 * Reads the model architecture version from a GetEpoch reply by looking up its attribute in the
 * protocol configuration and parsing the text as a strict unsigned decimal.
 */
#include "client/architecture_version.h"

#include <charconv>
#include <string>

namespace vorn::client {

std::optional<std::uint64_t> parse_architecture_version(std::string_view text) {
  // from_chars takes neither a sign nor blanks; a single "+" is allowed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Checking digits first makes "-1", " 7", "1e3" and "++4" fail before from_chars sees them.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value above 18446744073709551615, such as 18446744073709551616, gives result_out_of_range
  // and so nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

base::Result<std::uint64_t, net::Status> architecture_version_from_reply(const rpc::GetEpochResponse& reply) {
  if (!reply.has_epoch() || !reply.epoch().has_protocol_config()) {
    return base::fail(net::Status(net::Code::NotFound, "protocol config not found"));
  }
  const auto& attributes = reply.epoch().protocol_config().attributes();
  auto found = attributes.find(std::string(kArchitectureVersionAttribute));
  if (found != attributes.end()) {
    // An attribute that is present but does not parse falls through to the same NotFound as an
    // absent one.
    if (auto version = parse_architecture_version(found->second)) return *version;
  }
  return base::fail(net::Status(net::Code::NotFound, "model_architecture_version not found in protocol config"));
}

}  // namespace vorn::client
