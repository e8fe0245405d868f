// Lossy reading of UTF-8: the expected texts are what CPython's bytes.decode("utf-8",
// "replace") gives for the same bytes (one U+FFFD per maximal ill-formed subsequence).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/utf8.h"

namespace {

TEST(Utf8Lossy, MatchesThePythonDecoderWithReplacement) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"\x70\x6c\x61\x69\x6e", "\x70\x6c\x61\x69\x6e"},
      {"\x61\x62\xff\x63\x64\xe2\x82", "\x61\x62\xef\xbf\xbd\x63\x64\xef\xbf\xbd"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xf0\x9f\x98", "\xef\xbf\xbd"},
      {"\xf0\x9f\x98\x80\x78", "\xf0\x9f\x98\x80\x78"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\x61\xf1\x80\x80\xe1\x80\xc2\x62", "\x61\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x62"},
      {"\xf8\x88\x80\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.input.data());
    EXPECT_EQ(vorn::base::utf8_lossy(data, c.input.size()), c.expected);
    EXPECT_EQ(vorn::base::is_valid_utf8(data, c.input.size()), c.input == c.expected);
  }
}

// Each step names the code point that Python's decoder reads at the start of
// the bytes, or -1 with the length of the stretch one U+FFFD replaces.
TEST(Utf8Step, CodePointsAndIllFormedStretches) {
  struct Case {
    std::string input;
    std::int32_t code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {"\x41", 0x41, 1},
      {"\x7f\x80", 0x7f, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7ff, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xe2\x82\xac\x41", 0x20ac, 3},
      {"\xed\x9f\xbf", 0xd7ff, 3},
      {"\xef\xbf\xbf", 0xffff, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      {"\x80", -1, 1},
      {"\xc1\xbf", -1, 1},
      {"\xe0\x9f\x80", -1, 1},
      {"\xed\xa0\x80", -1, 1},
      {"\xe2\x82", -1, 2},
      {"\xf0\x9f\x98\x41", -1, 3},
      {"\xf4\x90\x80\x80", -1, 1},
      {"\xf5\x80", -1, 1},
  };
  for (const auto& c : cases) {
    const auto step = vorn::base::next_utf8(c.input, 0);
    EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(c.input);
    EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.input);
  }
}

}  // namespace
