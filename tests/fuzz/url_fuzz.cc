// Fuzz target of the URL parser: any input, with and without a base, must parse or fail
// without a fault, and a parsed URL's serialisation must parse again to the same URL
// (the URL Standard's idempotence).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "url/url.h"

namespace {

using vorn::fuzz::check;

void check_idempotent(const vorn::url::Url& url) {
  const std::string href = url.href();
  auto again = vorn::url::parse(href);
  check(again.ok(), "serialisation does not parse again", href);
  check(again->href() == href, "serialisation changes on a second parse", href + " -> " + again->href());
  check(*again == url, "serialisation parses to another record", href);
  // Every getter of the API on a parsed URL.
  (void)url.protocol();
  (void)url.host();
  (void)url.hostname();
  (void)url.port();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
  (void)url.origin();
  check(url.serialize(true).size() <= href.size(), "serialisation without fragment is longer");
}

const vorn::url::Url& base(std::string_view text) {
  // Bases of each kind: special with credentials, port, query and fragment; non-special
  // with a host; file; and an opaque path.
  static const auto* special = new vorn::url::Url(*vorn::url::parse("https://us:pw@example.org:8080/a/b/c?q=1#f"));
  static const auto* other = new vorn::url::Url(*vorn::url::parse("sc://host/x/y?z"));
  static const auto* file = new vorn::url::Url(*vorn::url::parse("file:///C:/dir/file"));
  static const auto* opaque = new vorn::url::Url(*vorn::url::parse("mailto:a@b.c?subject=x"));
  if (text == "special") return *special;
  if (text == "other") return *other;
  if (text == "file") return *file;
  return *opaque;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = vorn::url::parse(input); url.ok()) check_idempotent(*url);
  for (const char* b : {"special", "other", "file", "opaque"}) {
    if (auto url = vorn::url::parse(input, &base(b)); url.ok()) check_idempotent(*url);
  }
  return 0;
}
