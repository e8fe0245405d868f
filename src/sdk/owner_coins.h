// The one listing of an owner's coins: "Coin" objects through the client's
// owned-object listing (one read permit while it starts; the pages are then
// read without the lock), chosen as gas_choice.h says.
#pragma once

#include <asio/awaitable.hpp>

#include "sdk/gas_choice.h"
#include "sdk/vorn_client.h"
#include "types/identifiers.h"

namespace vorn::sdk {

// The owner's largest coin over pages of 100, or the first coin listed in a
// page of one.
asio::awaitable<CoinListing> owner_coin(VornClient client, types::VornAddress owner, CoinChoice choice);

}  // namespace vorn::sdk
