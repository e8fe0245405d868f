// Differential test against node's built-in WHATWG `URL`: every [input, base] pair of
// tests/data/url_node_cases.json is parsed by node (url_oracle.js, run at test time) and by
// us; both must fail, or both succeed with the same href and components.
//
// The table leaves out what node 20 gets wrong against the standard's own test table:
// "^" in paths (not yet percent-encoded by node) and spaces at the end of an opaque path
// before "?" or "#" (not yet written as "%20" by node). Inputs where node departs from the
// standard or from UTS #46 in other ways stay in the table as known node differences,
// checked against the outcome the standard asks for instead of against node.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "components.h"
#include "json_reader.h"
#include "url/url.h"

namespace vorn::url {
namespace {

using testing::Json;

struct KnownNodeDifference {
  std::string_view input;
  std::string_view base;    // empty for none
  std::string_view href;    // what the standard gives; empty when parsing must fail
  std::string_view reason;  // where node goes wrong
};

constexpr KnownNodeDifference kKnownNodeDifferences[] = {
    // UTS #46 CheckBidi: in a domain with a right-to-left label, every label must satisfy
    // the Bidi rule of RFC 5893. Node accepts these; ICU, like UTS #46, rejects them.
    {"http://1.\u0645\u062b\u0627\u0644/", "", "", "Bidi rule 1: label \"1\" in a right-to-left domain"},
    {"http://0.\u05d0/", "", "", "Bidi rule 1: label \"0\" in a right-to-left domain"},
    {"http://a.1\u05d0/", "", "", "Bidi rule 1: right-to-left label starting with a digit"},
    {"http://\u0661\u0662/", "", "", "Bidi rule 1: label of Arabic-Indic digits only"},
    {"http://a\u05d0/", "", "", "Bidi rule 5: right-to-left character in a left-to-right label"},
    {"ws://localhost\u0661/", "", "", "Bidi rule 5: Arabic-Indic digit in a left-to-right label"},
    // UTS #46: an "xn--" label must decode to something that is not plain ASCII.
    {"http://xn--ab-.com/", "", "", "ACE label decoding to ASCII only"},
    {"http://xn--ss-.com/", "", "", "ACE label decoding to ASCII only"},
    {"http://a.xn--`-/", "", "", "ACE label decoding to ASCII only"},
    // Path state: a final ".." segment leaves an empty segment behind ("/"); node drops it
    // for non-special URLs.
    {"foo://a/..", "", "foo://a/", "final \"..\" of a non-special path"},
    {"foo:/..", "", "foo:/", "final \"..\" of a non-special path"},
    {"/..#x", "foo://h/a/b", "foo://h/#x", "final \"..\" of a non-special path"},
    {"/%2E%2e?q", "foo://h/a/b", "foo://h/?q", "final \"..\" of a non-special path"},
    // No-scheme state: against a base with an opaque path only a fragment ("#...") may
    // follow; node also takes other text when it contains a "#".
    {"x#y", "mailto:x?y", "", "relative path against an opaque-path base"},
    {"?x#y", "mailto:x", "", "query against an opaque-path base"},
};

const KnownNodeDifference* known_difference(std::string_view input, const Json& base) {
  std::string_view base_text = base.is_null() ? std::string_view() : std::string_view(base.string);
  for (const auto& d : kKnownNodeDifferences) {
    if (d.input == input && d.base == base_text) return &d;
  }
  return nullptr;
}

std::optional<std::string> run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[65536];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

TEST(UrlNodeDifferential, AgreesWithNode) {
  const std::string table_path = VORN_TEST_DATA_DIR "/url_node_cases.json";
  auto table = testing::read_json_file(table_path);
  ASSERT_TRUE(table.has_value());
  auto node_output = run_command("node '" VORN_SOURCE_DIR "/tests/cpp/url/url_oracle.js' '" + table_path + "'");
  ASSERT_TRUE(node_output.has_value()) << "node did not run";
  auto expected = testing::parse_json(*node_output);
  ASSERT_TRUE(expected.has_value());
  ASSERT_EQ(expected->items.size(), table->items.size());
  ASSERT_GE(table->items.size(), 300u);
  std::size_t known_seen = 0;

  for (std::size_t i = 0; i < table->items.size(); ++i) {
    const Json& pair = table->items[i];
    const std::string& input = pair.items.at(0).string;
    const Json& base_text = pair.items.at(1);
    SCOPED_TRACE("case " + std::to_string(i) + " input: " + input +
                 "  base: " + (base_text.is_null() ? "null" : base_text.string));
    std::optional<Url> base;
    if (!base_text.is_null()) {
      auto parsed_base = parse(base_text.string);
      ASSERT_TRUE(parsed_base.ok()) << parsed_base.error().message();
      base = std::move(*parsed_base);
    }
    auto ours = parse(input, base ? &*base : nullptr);
    if (const KnownNodeDifference* known = known_difference(input, base_text)) {
      if (known->href.empty()) {
        EXPECT_FALSE(ours.ok()) << known->reason << ": parsed as " << ours->href();
      } else if (ours.ok()) {
        EXPECT_EQ(ours->href(), known->href) << known->reason;
      } else {
        ADD_FAILURE() << known->reason << ": fails with " << ours.error().message();
      }
      ++known_seen;
      continue;
    }
    const Json& theirs = expected->items[i];
    if (theirs.find("failure") != nullptr) {
      EXPECT_FALSE(ours.ok()) << "node fails, we parse as " << ours->href();
      continue;
    }
    if (!ours.ok()) {
      ADD_FAILURE() << "we fail with \"" << ours.error().message() << "\", node gives " << theirs.find("href")->string;
      continue;
    }
    for (const auto& [name, value] : testing::components(*ours)) {
      EXPECT_EQ(value, theirs.find(name)->string) << name;
    }
  }
  EXPECT_EQ(known_seen, std::size(kKnownNodeDifferences));
}

}  // namespace
}  // namespace vorn::url
