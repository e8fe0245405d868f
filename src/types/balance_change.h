// The change of one account's balance that a transaction caused, and the reader of
// its signed decimal amount.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "types/codec.h"
#include "types/identifiers.h"
#include "types/value.h"

namespace vorn::types {

struct BalanceChange {
  VornAddress address;
  i128 amount = 0;  // in shannons; negative for a decrease

  static constexpr std::string_view kName = "BalanceChange";
  static constexpr auto fields() {
    return std::tuple{field("address", &BalanceChange::address), field("amount", &BalanceChange::amount)};
  }
  bool operator==(const BalanceChange&) const = default;
};

// Why a decimal integer text was refused.
struct IntegerParseError {
  enum class Kind { Empty, InvalidDigit, PositiveOverflow, NegativeOverflow };
  Kind kind = Kind::Empty;

  std::string message() const;
  // ParseIntError { kind: InvalidDigit }, with Empty, PosOverflow, NegOverflow.
  std::string debug() const;
  friend bool operator==(const IntegerParseError&, const IntegerParseError&) = default;
};

// A signed 128-bit integer from decimal text: an optional single "+" or "-", then one or
// more ASCII digits and nothing else. The characters are read left to right and the first
// fault met is reported: a character that is not a digit (a sign alone included), or a
// value past the range (judged by value, so leading zeros are harmless).
Result<i128, IntegerParseError> parse_signed_128(std::string_view text);

}  // namespace vorn::types
