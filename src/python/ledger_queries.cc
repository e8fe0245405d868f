// The ledger queries of VornClient: objects, balances, transactions and
// checkpoints, and the raw-transaction methods.
#include <string>
#include <utility>

#include "python/client_class.h"
#include "python/text_parsers.h"

namespace vorn::python {
namespace {

using Cls = VornClientClass;

// Shannons to whole coins, as the nearest double divided in double precision.
double shannons_to_coins(std::uint64_t shannons) { return static_cast<double>(shannons) / 1'000'000'000.0; }

PyResult<Operation> get_balance(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view address, VORN_CLIENT_ARG(args, get_balance, address).text());
  return Operation([client = state.client, address = std::string(address)]() -> asio::awaitable<OperationOutcome> {
    auto owner = parse_address(address);
    if (!owner.ok()) co_return base::fail(std::move(owner).error());
    auto balance = co_await client.get_balance(owner.value());
    if (!balance.ok()) co_return base::fail(runtime_error_from(balance.error()));
    co_return OperationResult(types::Value(shannons_to_coins(balance.value())));
  });
}

}  // namespace

std::span<const MethodEntry> ledger_query_methods() {
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, get_balance, &get_balance),
  };
  return kMethods;
}

}  // namespace vorn::python
