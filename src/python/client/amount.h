// Amounts in whole coins (Python floats) and in shannons (on-chain integers):
// one coin is 1,000,000,000 shannons.
#pragma once

#include <cstdint>

namespace vorn::python {

inline constexpr double kShannonsPerCoin = 1e9;

// Whole coins to shannons: the binary64 product with 1e9, rounded to the
// nearest shannon (ties to even, as Python's round()), saturating: NaN and
// negative amounts give 0, 2^64 or more gives 2^64 - 1. Never fails.
// Rounding, not truncation, so that 1.001 coins are 1001000000 shannons even
// though 1.001 * 1e9 lies just below that in binary64.
std::uint64_t shannons_from_coins(double coins);

// Shannons to whole coins: the value as binary64 (nearest for values above
// 2^53) divided by 1e9.
double coins_from_shannons(std::uint64_t shannons);

}  // namespace vorn::python
