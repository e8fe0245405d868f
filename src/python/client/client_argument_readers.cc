/*
 * Defines the conversions of the client's object-reference and coin-amount parameters.
 */
#include "python/client/client_argument_readers.h"

#include <cmath>

#include "python/client/amount.h"
#include "python/client/field_extraction.h"

namespace vorn::python {

PyResult<types::ObjectRef> ObjectRefParam::convert(PyRef obj) { return parse_object_ref(obj.get()); }

PyResult<std::uint64_t> shannons_from_coin_amount(double coins) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // The product is checked before rounding, so amounts that shannons_from_coins would saturate are
  // refused instead.
  if (std::isnan(coins) || std::isinf(coins) || coins < 0.0 || coins * kShannonsPerCoin >= kTwoTo64) {
    return base::fail(PyError::value(std::string(kInvalidCoinAmountText)));
  }
  return shannons_from_coins(coins);
}

}  // namespace vorn::python
