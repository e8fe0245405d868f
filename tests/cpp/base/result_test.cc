/*
 * Checks VORN_TRY in both directions: quarter(8) halves twice to 2, while quarter(6) halves once
 * to 3 and then stops with the first "odd" failure.
 */
#include "base/result.h"

#include <gtest/gtest.h>

namespace vorn::base {
namespace {

Result<int> half(int x) {
  if (x % 2) return fail("odd");
  return x / 2;
}

Result<int> quarter(int x) {
  VORN_TRY(int h, half(x));
  VORN_TRY(int q, half(h));
  return q;
}

TEST(Result, PropagatesFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "odd");
}

}  // namespace
}  // namespace vorn::base
