/*
 * Converts whole-coin floats to shannon integers and back; the coin-to-shannon direction saturates
 * at both ends and rounds the binary64 product to the nearest integer itself, ties going to the
 * even neighbour.
 */
#include "python/client/amount.h"

#include <cmath>
#include <limits>

namespace vorn::python {

std::uint64_t shannons_from_coins(double coins) {
  double product = coins * kShannonsPerCoin;
  if (std::isnan(product) || product <= 0.0) return 0;
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (product >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  double whole = std::floor(product);
  double fraction = product - whole;  // exact for binary64
  // A tie rounds up only from an odd whole: 2.5 becomes 2, 3.5 becomes 4.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  // whole <= 2^64 - 2048 here: binary64 values below 2^64 are that far apart.
  return static_cast<std::uint64_t>(whole);
}

double coins_from_shannons(std::uint64_t shannons) { return static_cast<double>(shannons) / kShannonsPerCoin; }

}  // namespace vorn::python
