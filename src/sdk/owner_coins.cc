/*
 * Streams the owner's gas coins from the client's owned-object listing and passes them one at a
 * time to choose_coin, which picks one according to CoinChoice.
 */
#include "sdk/owner_coins.h"

#include <utility>

#include "client/owned_object_stream.h"

namespace vorn::sdk {

asio::awaitable<CoinListing> owner_coin(VornClient client, types::VornAddress owner, CoinChoice choice) {
  // CoinChoice::first needs only the first coin, so it asks for pages of one.
  client::OwnedObjectQuery query{owner.to_hex(), kGasCoinObjectType,
                                 choice == CoinChoice::first ? 1 : kGasCoinPageSize};
  client::OwnedCoreObjectStream coins = co_await client.list_owned_objects(std::move(query));
  auto next = [&coins] { return coins.next(); };
  CoinListing listed = co_await choose_coin(next, choice);
  co_return listed;
}

}  // namespace vorn::sdk
