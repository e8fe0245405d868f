/*
 * Turns a listing's outcome into the gas coin, or into an Error::data carrying the listing's
 * failure text or the no-coin message.
 */
#include "sdk/gas_choice.h"

namespace vorn::sdk {

std::string no_gas_text(const types::VornAddress& owner) {
  return "No gas object found for address " + owner.to_string() + ". Please ensure the address has coins.";
}

base::Result<types::ObjectRef, Error> gas_coin(CoinListing listed, const types::VornAddress& owner) {
  if (!listed.ok()) return base::fail(Error::data(listed.error().text()));
  if (!*listed) return base::fail(Error::data(no_gas_text(owner)));
  return **listed;
}

}  // namespace vorn::sdk
