// Runs every case of the URL Standard's own test table: web-platform-tests
// url/resources/urltestdata.json (BSD-3-Clause), copied to tests/data/urltestdata.json.
#include <gtest/gtest.h>

#include <string>

#include "components.h"
#include "json_reader.h"
#include "url/url.h"

namespace vorn::url {
namespace {

using testing::Json;

TEST(UrlStandardCases, EveryCaseMatches) {
  auto table = testing::read_json_file(VORN_TEST_DATA_DIR "/urltestdata.json");
  ASSERT_TRUE(table.has_value());
  int checked = 0;
  for (const Json& test : table->items) {
    if (test.kind != Json::Kind::Object) continue;  // comments between the cases
    const std::string& input = test.find("input")->string;
    const Json* base_text = test.find("base");
    SCOPED_TRACE("input: " + input + "  base: " + (base_text->is_null() ? "null" : base_text->string));
    ++checked;

    std::optional<Url> base;
    if (!base_text->is_null()) {
      auto parsed_base = parse(base_text->string);
      ASSERT_TRUE(parsed_base.ok()) << parsed_base.error().message();
      base = std::move(*parsed_base);
    }
    auto result = parse(input, base ? &*base : nullptr);
    if (const Json* failure = test.find("failure"); failure && failure->boolean) {
      EXPECT_FALSE(result.ok()) << "parsed as " << result->href();
      continue;
    }
    if (!result.ok()) {
      ADD_FAILURE() << "fails with \"" << result.error().message() << "\"";
      continue;
    }
    for (const auto& [name, value] : testing::components(*result)) {
      const Json* expected = test.find(name);
      if (expected == nullptr) continue;  // origin is given for some cases only
      EXPECT_EQ(value, expected->string) << name;
    }
    // A serialisation parses back to the same record.
    auto again = parse(result->href());
    EXPECT_TRUE(again.ok() && *again == *result) << "href does not read back: " << result->href();
  }
  EXPECT_EQ(checked, 869);
}

}  // namespace
}  // namespace vorn::url
