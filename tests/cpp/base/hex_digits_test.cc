// The \u{..} escape of code points in debug and error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/hex_digits.h"

namespace {

TEST(UnicodeEscape, LowercaseDigitsWithoutLeadingZeros) {
  struct Case {
    std::uint32_t value;
    std::string expected;
  };
  const Case cases[] = {
      {0x0, "\\u{0}"},
      {0x7, "\\u{7}"},
      {0x1f, "\\u{1f}"},
      {0xad, "\\u{ad}"},
      {0x2028, "\\u{2028}"},
      {0x10ffff, "\\u{10ffff}"},
      {0xffffffff, "\\u{ffffffff}"},
  };
  // Each case appends to "x", so the test checks that the escape is added after existing text, not
  // written over it; the cases run from zero through one-digit to eight-digit values.
  for (const auto& c : cases) {
    std::string out = "x";
    vorn::base::append_unicode_escape(out, c.value);
    EXPECT_EQ(out, "x" + c.expected);
  }
}

}  // namespace
