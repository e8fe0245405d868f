// Headers added to every outgoing request of a channel client. The client
// makes the map empty and nothing fills it; only the merge rule is fixed.
#pragma once

#include "net/status.h"

namespace vorn::net {

class HeadersInterceptor {
 public:
  HeadersInterceptor() = default;
  explicit HeadersInterceptor(Metadata headers) : headers_(std::move(headers)) {}

  const Metadata& headers() const { return headers_; }

  // The request's metadata with the map merged in: for each name of the map,
  // the request's values under that name are replaced by the map's values for
  // it, in the map's order. An empty map leaves the request untouched; the
  // interceptor never refuses a request.
  Metadata call(Metadata request) const;

 private:
  Metadata headers_;
};

}  // namespace vorn::net
