#include "sdk/gas_choice.h"

namespace vorn::sdk {

std::string no_gas_text(const types::VornAddress& owner) {
  return "No gas object found for address " + owner.to_string() + ". Please ensure the address has coins.";
}

base::Status<Error> GasChoice::offer(const types::Object& object) {
  auto reference = object.compute_object_reference();
  if (!reference.ok()) return base::fail(Error::data(reference.error().message()));
  std::uint64_t balance = object.as_coin().value_or(0);
  if (!best_ || balance > best_->balance) best_ = Best{balance, *reference};
  return base::ok_unit;
}

base::Result<types::ObjectRef, Error> GasChoice::finish(const types::VornAddress& owner) const {
  if (!best_) return base::fail(Error::data(no_gas_text(owner)));
  return best_->reference;
}

}  // namespace vorn::sdk
