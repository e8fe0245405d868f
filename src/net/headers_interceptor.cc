/*
 * Builds a request's metadata with a fixed header map merged in, first dropping the request's own
 * values under every name the map holds.
 */
#include "net/headers_interceptor.h"

#include <set>
#include <string>

namespace vorn::net {

Metadata HeadersInterceptor::call(Metadata request) const {
  if (headers_.empty()) return request;
  // Each map name is kept once here, so a name with several values in the map still drops all of
  // the request's values under it.
  std::set<std::string, std::less<>> names;
  for (const auto& entry : headers_.entries()) names.insert(entry.first);
  Metadata merged;
  for (const auto& [name, value] : request.entries()) {
    if (!names.contains(name)) merged.append(name, value);
  }
  merged.merge(headers_);
  return merged;
}

}  // namespace vorn::net
