// The choice of a gas coin among the owner's coins, as they are listed: the
// first coin is the best, and a later one replaces it only with a strictly
// greater balance (ties keep the earlier coin; a balance that cannot be read
// counts as 0). The first failure met in the listing ends the choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/status.h"
#include "sdk/error.h"
#include "types/identifiers.h"
#include "types/object.h"

namespace vorn::sdk {

// Coins listed per page while choosing.
inline constexpr std::uint32_t kGasCoinPageSize = 100;
// The object type that the listing asks for.
inline constexpr std::string_view kGasCoinObjectType =
    types::kObjectTypeNames[static_cast<std::size_t>(types::ObjectType::Coin)];

// "No gas object found for address {}. Please ensure the address has coins."
std::string no_gas_text(const types::VornAddress& owner);

class GasChoice {
 public:
  // Takes the next listed object into account. An object whose reference
  // cannot be computed stops the choice with Error::data and that text.
  base::Status<Error> offer(const types::Object& object);

  // The best coin's reference, or Error::data with no_gas_text when no
  // object was offered.
  base::Result<types::ObjectRef, Error> finish(const types::VornAddress& owner) const;

 private:
  struct Best {
    std::uint64_t balance;
    types::ObjectRef reference;
  };
  std::optional<Best> best_;
};

// Reads a listing to its end through `next` (an awaitable callable giving
// std::optional<base::Result<types::Object, net::Status>>: nothing at the
// end) and chooses. A status from the listing ends the choice at once with
// Error::data carrying the status text; nothing more is read.
template <class Next>
asio::awaitable<base::Result<types::ObjectRef, Error>> choose_gas_coin(Next next, types::VornAddress owner) {
  GasChoice choice;
  for (;;) {
    std::optional<base::Result<types::Object, net::Status>> item = co_await next();
    if (!item) break;
    if (!item->ok()) co_return base::fail(Error::data(item->error().message()));
    if (auto offered = choice.offer(item->value()); !offered.ok()) co_return base::fail(std::move(offered).error());
  }
  co_return choice.finish(owner);
}

}  // namespace vorn::sdk
