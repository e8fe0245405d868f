// Splitting at a separator keeps every part, the empty ones included.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "base/split.h"

namespace {

TEST(Split, EveryPartEmptyOnesIncluded) {
  using Parts = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    Parts expected;
  };
  const Case cases[] = {
      {"", {""}},        {"a", {"a"}},    {"a.b.c", {"a", "b", "c"}}, {"a..b", {"a", "", "b"}}, {"a.", {"a", ""}},
      {".a", {"", "a"}}, {".", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(vorn::base::split(c.text, '.'), c.expected) << c.text;
}

}  // namespace
