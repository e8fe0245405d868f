// The URL API's component getters by name, as the test tables spell them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "url/url.h"

namespace vorn::url::testing {

inline std::vector<std::pair<std::string, std::string>> components(const Url& u) {
  return {
      {"href", u.href()},     {"protocol", u.protocol()}, {"username", u.username()}, {"password", u.password()},
      {"host", u.host()},     {"hostname", u.hostname()}, {"port", u.port()},         {"pathname", u.pathname()},
      {"search", u.search()}, {"hash", u.hash()},         {"origin", u.origin()},
  };
}

}  // namespace vorn::url::testing
