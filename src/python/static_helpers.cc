/*
 * Python-facing conversions between whole coins and shannons: each reads its named argument,
 * converts it through the amount helpers and returns a new Python number.
 */
#include "python/static_helpers.h"

#include "python/amount.h"
#include "python/convert.h"

namespace vorn::python {

PyResult<PyRef> to_shannons(const Args& args) {
  VORN_TRY(Arg vorn, args.get("vorn"));
  VORN_TRY(double coins, vorn.f64());
  return new_u64(shannons_from_coins(coins));
}

PyResult<PyRef> to_vorn(const Args& args) {
  VORN_TRY(Arg shannons, args.get("shannons"));
  VORN_TRY(std::uint64_t amount, shannons.u64());
  return new_f64(coins_from_shannons(amount));
}

}  // namespace vorn::python
