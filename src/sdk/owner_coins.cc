#include "sdk/owner_coins.h"

#include <string>
#include <utility>

#include "client/owned_object_stream.h"

namespace vorn::sdk {

asio::awaitable<CoinListing> owner_coin(VornClient client, types::VornAddress owner, CoinChoice choice) {
  rpc::ListOwnedObjectsRequest request;
  request.set_owner(owner.to_hex());
  request.set_page_size(choice == CoinChoice::first ? 1 : kGasCoinPageSize);
  request.set_object_type(std::string(kGasCoinObjectType));
  client::OwnedCoreObjectStream coins = co_await client.list_owned_objects(std::move(request));
  auto next = [&coins] { return coins.next(); };
  CoinListing listed = co_await choose_coin(next, choice);
  co_return listed;
}

}  // namespace vorn::sdk
