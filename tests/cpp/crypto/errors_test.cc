/*
 * Pins the exact messages of the shared crypto errors, from both the CryptoError factory functions
 * and the free helper functions, and checks that to_error on a CryptoError equals the matching
 * helper's error.
 */
#include "crypto/errors.h"

#include <gtest/gtest.h>

namespace vorn::crypto {
namespace {

TEST(CryptoErrors, SharedTexts) {
  EXPECT_EQ(CryptoError::invalid_input().message(), "Invalid value was given to the function");
  EXPECT_EQ(CryptoError::invalid_signature().message(), "Invalid signature was given to the function");
  EXPECT_EQ(CryptoError::input_too_short(0).message(), "Expected input of length at least 0");
  EXPECT_EQ(input_too_short_error(97).message(), "Expected input of length at least 97");
  EXPECT_EQ(invalid_value_error().message(), kInvalidValue);
  EXPECT_EQ(invalid_signature_error().message(), kInvalidSignature);
  EXPECT_EQ(CryptoError::input_too_short(3).to_error(), input_too_short_error(3));
}

}  // namespace
}  // namespace vorn::crypto
