/*
 * Names the faults of integer parsing in message and debug text, and parses signed 128-bit decimal
 * text, stopping at the first fault.
 */
#include "types/balance_change.h"

#include <limits>

namespace vorn::types {

std::string IntegerParseError::message() const {
  switch (kind) {
    case Kind::Empty: return "cannot parse integer from empty string";
    case Kind::InvalidDigit: return "invalid digit found in string";
    case Kind::PositiveOverflow: return "number too large to fit in target type";
    case Kind::NegativeOverflow: return "number too small to fit in target type";
  }
  // Only reached for a value outside the four kinds, which falls back to the invalid-digit text.
  return "invalid digit found in string";
}

std::string IntegerParseError::debug() const {
  const char* name = "InvalidDigit";
  switch (kind) {
    case Kind::Empty: name = "Empty"; break;
    case Kind::InvalidDigit: name = "InvalidDigit"; break;
    case Kind::PositiveOverflow: name = "PosOverflow"; break;
    case Kind::NegativeOverflow: name = "NegOverflow"; break;
  }
  return std::string("ParseIntError { kind: ") + name + " }";
}

Result<i128, IntegerParseError> parse_signed_128(std::string_view text) {
  using Kind = IntegerParseError::Kind;
  if (text.empty()) return base::fail(IntegerParseError{Kind::Empty});
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
    // A sign with no digits after it, "-" or "+", is an invalid digit, not Empty.
    if (digits.empty()) return base::fail(IntegerParseError{Kind::InvalidDigit});
  }
  constexpr i128 kMax = std::numeric_limits<i128>::max();
  constexpr i128 kMin = std::numeric_limits<i128>::min();
  // Accumulated towards the sign of the result, so that the minimum (whose magnitude
  // has no positive counterpart) is reached without overflow.
  i128 value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return base::fail(IntegerParseError{Kind::InvalidDigit});
    const int digit = c - '0';
    if (negative) {
      // The first test, short-circuited, keeps value * 10 from overflowing. At value = kMin / 10,
      // whose tenfold is kMin + 8, digit 8 passes and yields exactly kMin while digit 9 fails.
      if (value < kMin / 10 || value * 10 < kMin + digit) return base::fail(IntegerParseError{Kind::NegativeOverflow});
      value = value * 10 - digit;
    } else {
      // Mirror of the negative case: at value = kMax / 10, whose tenfold is kMax - 7, digit 7
      // passes and 8 fails.
      if (value > kMax / 10 || value * 10 > kMax - digit) return base::fail(IntegerParseError{Kind::PositiveOverflow});
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace vorn::types
