/*
 * Tests that parse_signed_128 turns decimal text into an i128 or reports which kind of fault it
 * hit, checked against a hand table of edge cases. It also tests the fixed messages for each fault
 * kind and the readable and debug forms of a BalanceChange. The table runs in order, and a failed
 * ASSERT stops at the first failing case.
 */
#include "types/balance_change.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace vorn::types {
namespace {

using Kind = IntegerParseError::Kind;

// Renders through the codec's debug writer, which appends to `out`, so results compare as decimal
// text.
std::string decimal(i128 v) {
  std::string out;
  Codec<i128>::debug(out, v);
  return out;
}

// The extremes of i128, as checked by the two EXPECT_EQ lines after the loop; one more in
// magnitude on either side must overflow.
constexpr const char* kMaxText = "170141183460469231731687303715884105727";
constexpr const char* kMinText = "-170141183460469231731687303715884105728";

TEST(SignedAmount, HandTable) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // decimal form of the result
    // Only read when `value` is empty; cases that parse leave it at its default.
    Kind error = Kind::Empty;
  } cases[] = {
      {"", std::nullopt, Kind::Empty},
      {"-", std::nullopt, Kind::InvalidDigit},
      {"+", std::nullopt, Kind::InvalidDigit},
      {"+0", "0"},
      {"-0", "0"},
      {"0", "0"},
      {"5", "5"},
      {"+5", "5"},
      {"-5", "-5"},
      {" 5", std::nullopt, Kind::InvalidDigit},
      {"5 ", std::nullopt, Kind::InvalidDigit},
      {"- 5", std::nullopt, Kind::InvalidDigit},
      {"5.0", std::nullopt, Kind::InvalidDigit},
      {"1_000", std::nullopt, Kind::InvalidDigit},
      {"+-5", std::nullopt, Kind::InvalidDigit},
      {"--5", std::nullopt, Kind::InvalidDigit},
      {"++5", std::nullopt, Kind::InvalidDigit},
      {"0x10", std::nullopt, Kind::InvalidDigit},
      {"1e3", std::nullopt, Kind::InvalidDigit},
      // Arabic-Indic digit five and a full-width 5: digits, but not ASCII ones.
      {"\xd9\xa5", std::nullopt, Kind::InvalidDigit},
      {"\xef\xbc\x95", std::nullopt, Kind::InvalidDigit},
      {std::string("5\0", 2), std::nullopt, Kind::InvalidDigit},
      {kMaxText, kMaxText},
      {std::string("+") + kMaxText, kMaxText},
      {kMinText, kMinText},
      {"170141183460469231731687303715884105728", std::nullopt, Kind::PositiveOverflow},
      {"-170141183460469231731687303715884105729", std::nullopt, Kind::NegativeOverflow},
      {std::string(40, '9'), std::nullopt, Kind::PositiveOverflow},
      {"-" + std::string(40, '9'), std::nullopt, Kind::NegativeOverflow},
      // Range is by value, not by length.
      {std::string(59, '0') + "5", "5"},
      {"-" + std::string(59, '0') + "5", "-5"},
      {std::string(100, '0') + kMaxText, kMaxText},
      // Two faults: the first met, left to right.
      {std::string(40, '9') + "x", std::nullopt, Kind::PositiveOverflow},
      {"x" + std::string(40, '9'), std::nullopt, Kind::InvalidDigit},
      {"-" + std::string(40, '9') + " ", std::nullopt, Kind::NegativeOverflow},
      {"12a" + std::string(40, '9'), std::nullopt, Kind::InvalidDigit},
      // The digit that would overflow is itself no digit: the digit check comes first.
      {std::string("17014118346046923173168730371588410572") + "x", std::nullopt, Kind::InvalidDigit},
  };
  for (const auto& c : cases) {
    auto r = parse_signed_128(c.text);
    if (c.value) {
      // gtest builds the streamed message only on failure, so r.error() is read only when the
      // parse failed.
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
      EXPECT_EQ(decimal(*r), *c.value) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      // The expected kind pins which fault wins, e.g. 40 nines then "x" reports PositiveOverflow
      // because the overflow is met before the bad character.
      EXPECT_EQ(r.error().kind, c.error) << c.text;
    }
  }
  // Beyond matching text, the extremes must equal the numeric limits, so the text constants cannot
  // drift from the type.
  EXPECT_EQ(*parse_signed_128(kMaxText), std::numeric_limits<i128>::max());
  EXPECT_EQ(*parse_signed_128(kMinText), std::numeric_limits<i128>::min());
}

TEST(SignedAmount, ErrorTexts) {
  // The debug form spells the kind "NegOverflow", not the enumerator's name NegativeOverflow.
  EXPECT_EQ(IntegerParseError{Kind::NegativeOverflow}.debug(), "ParseIntError { kind: NegOverflow }");
  EXPECT_EQ(IntegerParseError{Kind::Empty}.message(), "cannot parse integer from empty string");
  EXPECT_EQ(IntegerParseError{Kind::InvalidDigit}.message(), "invalid digit found in string");
  EXPECT_EQ(IntegerParseError{Kind::PositiveOverflow}.message(), "number too large to fit in target type");
  EXPECT_EQ(IntegerParseError{Kind::NegativeOverflow}.message(), "number too small to fit in target type");
}

TEST(BalanceChange, ReadableAndDebugForms) {
  // The address is all zero but its last byte is 1, so its 64 hex characters are 63 zeros then
  // "1", and the amount is negative to show the sign survives.
  BalanceChange change{VornAddress{}, -5};
  change.address.bytes[31] = 1;
  const Value value = readable(change);
  const auto& entries = value.as<Map>().entries;
  // Readable form is a map with exactly two entries in declaration order: address, then amount.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::get<std::string>(entries[0].first), "address");
  EXPECT_EQ(entries[0].second.as<std::string>(), std::string(63, '0') + "1");
  EXPECT_EQ(std::get<std::string>(entries[1].first), "amount");
  EXPECT_EQ(entries[1].second.as<i128>(), -5);
  std::string out;
  debug(out, change);
  EXPECT_EQ(out, "BalanceChange { address: " + std::string(63, '0') + "1, amount: -5 }");
}

}  // namespace
}  // namespace vorn::types
