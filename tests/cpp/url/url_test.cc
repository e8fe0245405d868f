// Parser behaviour the shared test tables do not pin down: our error texts, the parsed
// record behind the serialisation, input that is not UTF-8, and very long numbers.
#include "url/url.h"

#include <gtest/gtest.h>

#include <string>

#include "url/errors.h"

namespace vorn::url {
namespace {

std::string error_of(std::string_view input, const char* base_text = nullptr) {
  std::optional<Url> base;
  if (base_text) base = *parse(base_text);
  auto r = parse(input, base ? &*base : nullptr);
  return r.ok() ? "parsed as " + r->href() : r.error().message();
}

TEST(UrlParse, ErrorTexts) {
  struct Case {
    std::string input;
    const char* base;
    const char* error;
  };
  const Case cases[] = {
      {"example.com/x", nullptr, errors::kRelativeUrlWithoutBase},
      {"", nullptr, errors::kRelativeUrlWithoutBase},
      {"x", "mailto:someone@example.com", errors::kRelativeUrlWithOpaqueBase},
      {"http://", nullptr, errors::kEmptyHost},
      {"https://user:pass@/x", nullptr, errors::kEmptyHost},
      {"sc://:8080/", nullptr, errors::kEmptyHost},
      {"http://\u00ad/", nullptr, errors::kEmptyHost},  // maps to nothing
      {"http://a:8x/", nullptr, errors::kInvalidPortNumber},
      {"http://a:-1/", nullptr, errors::kInvalidPortNumber},
      {"http://a:65536/", nullptr, errors::kPortOutOfRange},
      {"http://a:" + std::string(1000, '9') + "/", nullptr, errors::kPortOutOfRange},
      {"http://1.2.3.256/", nullptr, errors::kInvalidIpv4Address},
      {"http://09/", nullptr, errors::kInvalidIpv4Address},
      {"http://foo.1/", nullptr, errors::kInvalidIpv4Address},
      {"http://" + std::string(40, '9') + "/", nullptr, errors::kInvalidIpv4Address},
      {"http://[1::2::3]/", nullptr, errors::kInvalidIpv6Address},
      {"http://[::1/", nullptr, errors::kInvalidIpv6Address},
      {"http://[::1.2.3.04]/", nullptr, errors::kInvalidIpv6Address},
      {"http://a%25b/", nullptr, errors::kInvalidDomainCharacter},
      {"http://a^b/", nullptr, errors::kInvalidDomainCharacter},
      {"foo://a<b/", nullptr, errors::kInvalidHostCharacter},
      {"http://a\u200cb/", nullptr, errors::kInvalidInternationalDomainName},
      {"http://xn--/", nullptr, errors::kInvalidInternationalDomainName},
      {"http://%ff/", nullptr, errors::kInvalidInternationalDomainName},
      {"http://\xff/", nullptr, errors::kInvalidUtf8},
      {"foo:\xc0\xaf", nullptr, errors::kInvalidUtf8},          // overlong "/"
      {"foo:\xed\xa0\x80", nullptr, errors::kInvalidUtf8},      // surrogate
      {"foo:\xf4\x90\x80\x80", nullptr, errors::kInvalidUtf8},  // above U+10FFFF
      {"foo:\xe2\x82", nullptr, errors::kInvalidUtf8},          // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input, c.base), c.error) << c.input;
}

TEST(UrlParse, Record) {
  auto u = parse("HTTPS://us%65r:p@ss@Example.COM:8443/a/%7e/./b?q=1#frag");
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->username(), "us%65r");
  EXPECT_EQ(u->password(), "p%40ss");
  EXPECT_EQ(u->host_record(), Host{Domain{"example.com"}});
  EXPECT_EQ(u->port_number(), 8443);
  EXPECT_EQ(u->path_segments(), (std::vector<std::string>{"a", "%7e", "b"}));
  EXPECT_FALSE(u->has_opaque_path());
  EXPECT_EQ(u->query(), "q=1");
  EXPECT_EQ(u->fragment(), "frag");
  EXPECT_TRUE(u->is_special());
  EXPECT_TRUE(u->includes_credentials());
  EXPECT_EQ(u->href(), "https://us%65r:p%40ss@example.com:8443/a/%7e/b?q=1#frag");
  EXPECT_EQ(u->serialize(/*exclude_fragment=*/true), "https://us%65r:p%40ss@example.com:8443/a/%7e/b?q=1");
  EXPECT_EQ(u->origin(), "https://example.com:8443");

  auto opaque = parse("mailto:someone@example.com?subject=hi#");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->host_record().has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_TRUE(opaque->path_segments().empty());
  EXPECT_EQ(opaque->pathname(), "someone@example.com");
  EXPECT_EQ(opaque->fragment(), "");  // present but empty: kept in href, not in hash()
  EXPECT_EQ(opaque->hash(), "");
  EXPECT_EQ(opaque->href(), "mailto:someone@example.com?subject=hi#");
  EXPECT_EQ(opaque->origin(), "null");
}

TEST(UrlParse, HostKinds) {
  struct Case {
    const char* input;
    Host host;
  };
  const Case cases[] = {
      {"http://0x7f.1/", Ipv4Address{0x7f000001}},
      {"http://4294967295/", Ipv4Address{0xffffffff}},
      {"http://[1:0:0:2::3:0]/", Ipv6Address{{1, 0, 0, 2, 0, 0, 3, 0}}},
      {"http://[::ffff:1.2.3.4]/", Ipv6Address{{0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}}},
      {"http://b\u00fccher.de/", Domain{"xn--bcher-kva.de"}},
      {"http://fa\u00df.de/", Domain{"xn--fa-hia.de"}},  // non-transitional: ß is kept
      {"foo://B\u00fccher.de/", OpaqueHost{"B%C3%BCcher.de"}},
      {"foo:///x", EmptyHost{}},
      {"file://localhost/x", EmptyHost{}},
      {"file:///x", EmptyHost{}},
  };
  for (const auto& c : cases) {
    auto u = parse(c.input);
    ASSERT_TRUE(u.ok()) << c.input << ": " << u.error().message();
    EXPECT_EQ(u->host_record(), c.host) << c.input;
  }
  EXPECT_EQ(serialize_host(Ipv6Address{{1, 0, 0, 1, 0, 0, 0, 1}}), "[1:0:0:1::1]");  // longest run
  EXPECT_EQ(serialize_host(Ipv6Address{{1, 0, 0, 1, 0, 0, 1, 1}}), "[1::1:0:0:1:1]");  // first of equals
  EXPECT_EQ(serialize_host(Ipv6Address{{1, 0, 1, 0, 1, 0, 1, 0}}), "[1:0:1:0:1:0:1:0]");  // no run of two
}

// Texts that differ only in what the standard normalises give one record and one href, so
// anything written from a Url depends on the URL, not on how it was typed.
TEST(UrlParse, EquivalentTextsGiveOneRecord) {
  const std::pair<const char*, const char*> pairs[] = {
      {"HTTPS://EXAMPLE.COM", "https://example.com/"},
      {"https://example.com:443/", "https://example.com"},
      {" \thttp://exa\nmple.com/a/./b/../c ", "http://example.com/a/c"},
      {"http:\\\\example.com\\a", "http://example.com/a"},
      {"http://0x7f.0.0.1:0080/", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://B\u00dcCHER.de/", "http://xn--bcher-kva.de/"},
      {"http://example\u3002com/", "http://example.com/"},
      {"file:///C|/x/../y", "file:///C:/y"},
  };
  for (const auto& [a, b] : pairs) {
    auto ua = parse(a);
    auto ub = parse(b);
    ASSERT_TRUE(ua.ok() && ub.ok()) << a;
    EXPECT_EQ(*ua, *ub) << a;
    EXPECT_EQ(ua->href(), ub->href()) << a;
  }
  EXPECT_NE(*parse("http://example.com/a"), *parse("http://example.com/A"));
}

TEST(UrlParse, LongNumbersDoNotOverflow) {
  auto port = parse("http://a:" + std::string(500, '0') + "8080/");
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port->port_number(), 8080);
  auto ipv4 = parse("http://0x" + std::string(500, '0') + "7f000001/");
  ASSERT_TRUE(ipv4.ok());
  EXPECT_EQ(ipv4->hostname(), "127.0.0.1");
  EXPECT_EQ(error_of("http://0x" + std::string(30, 'f') + "/"), errors::kInvalidIpv4Address);
}

}  // namespace
}  // namespace vorn::url
