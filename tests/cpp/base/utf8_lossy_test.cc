// Lossy reading of UTF-8: the expected texts are what CPython's bytes.decode("utf-8",
// "replace") gives for the same bytes (one U+FFFD per maximal ill-formed subsequence).
#include <gtest/gtest.h>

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

}  // namespace
