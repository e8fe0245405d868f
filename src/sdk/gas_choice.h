// The choice of a coin among the owner's coins, as they are listed. The
// largest: the first coin is the best, and a later one replaces it only with
// a strictly greater balance (ties keep the earlier coin; a balance that
// cannot be read counts as 0), over the whole listing. The first: the first
// coin listed, and nothing more is read. The first failure met in the
// listing ends the choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/status.h"
#include "sdk/error.h"
#include "types/identifiers.h"
#include "types/object.h"

namespace vorn::sdk {

// Coins listed per page while choosing the largest (the first is asked for
// in a page of one).
inline constexpr std::uint32_t kGasCoinPageSize = 100;
// The object type that the listing asks for.
inline constexpr types::ObjectType kGasCoinObjectType = types::ObjectType::Coin;

enum class CoinChoice { largest, first };

// Why a listing gave no coin: it failed with a status, or a listed coin's
// reference could not be computed; the text is the status's or that
// error's own.
class CoinListingError {
 public:
  enum class Kind { Listing, Reference };
  CoinListingError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

// The chosen coin's reference; nothing when the owner has no coin.
using CoinListing = base::Result<std::optional<types::ObjectRef>, CoinListingError>;

// "No gas object found for address {}. Please ensure the address has coins."
std::string no_gas_text(const types::VornAddress& owner);

// The gas coin of a listing for the largest coin: Error::data with the
// failure's text, or with no_gas_text when there is no coin.
base::Result<types::ObjectRef, Error> gas_coin(CoinListing listed, const types::VornAddress& owner);

// Reads a listing through `next` (an awaitable callable giving
// std::optional<base::Result<types::Object, net::Status>>: nothing at the
// end) and chooses. A failure ends the choice at once; nothing more is read.
template <class Next>
asio::awaitable<CoinListing> choose_coin(Next next, CoinChoice choice) {
  std::optional<std::pair<std::uint64_t, types::ObjectRef>> best;
  for (;;) {
    std::optional<base::Result<types::Object, net::Status>> item = co_await next();
    if (!item) break;
    if (!item->ok()) co_return base::fail(CoinListingError(CoinListingError::Kind::Listing, item->error().message()));
    auto reference = item->value().compute_object_reference();
    if (!reference.ok()) {
      co_return base::fail(CoinListingError(CoinListingError::Kind::Reference, reference.error().message()));
    }
    if (choice == CoinChoice::first) co_return std::optional<types::ObjectRef>(*reference);
    std::uint64_t balance = item->value().as_coin().value_or(0);
    if (!best || balance > best->first) best.emplace(balance, *reference);
  }
  if (!best) co_return std::optional<types::ObjectRef>();
  co_return std::optional<types::ObjectRef>(best->second);
}

// The largest coin of a listing as the gas payment (gas_coin).
template <class Next>
asio::awaitable<base::Result<types::ObjectRef, Error>> choose_gas_coin(Next next, types::VornAddress owner) {
  CoinListing listed = co_await choose_coin(std::move(next), CoinChoice::largest);
  co_return gas_coin(std::move(listed), owner);
}

}  // namespace vorn::sdk
