/*
 * Tests choose_gas_coin, and choose_coin with CoinChoice::first, against a scripted coin listing.
 * Listing hands out one queued item per call and nothing once the queue is empty. choose and
 * choose_first run the operation to completion through run_operation and return its result, and an
 * optional counter records how many reads the choice made. Coins store their balance as eight
 * little-endian bytes. The tests check which coin wins, what an unreadable balance counts as, how
 * many items are read, and the error texts.
 */
#include "sdk/gas_choice.h"

#include <deque>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_operation.h"
#include "types/object.h"

namespace vorn::sdk {
namespace {

using types::Object;
using types::ObjectData;
using types::ObjectID;
using types::ObjectType;

// Every byte of the id is the same, so id_of gives a distinct id for each byte value and matches
// the ids that coin builds.
ObjectID id_of(std::uint8_t byte) {
  ObjectID id;
  id.bytes.fill(byte);
  return id;
}

// Low byte first: 258 gives 02 01 00 00 00 00 00 00.
std::vector<std::uint8_t> le64(std::uint64_t value) {
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// A coin object at version 1, immutably owned, whose contents are its balance in little-endian
// order.
Object coin(std::uint8_t id, std::uint64_t balance) {
  return Object(ObjectData::new_with_id(id_of(id), ObjectType::Coin, types::Version{1}, le64(balance)),
                types::Owner::immutable(), types::TransactionDigest{});
}

// A coin whose balance cannot be read (contents too short for a u64).
Object unreadable_coin(std::uint8_t id) {
  // Three bytes, fewer than the eight a balance needs.
  std::vector<std::uint8_t> three = {1, 2, 3};
  return Object(ObjectData::new_with_id(id_of(id), ObjectType::Coin, types::Version{1}, three),
                types::Owner::immutable(), types::TransactionDigest{});
}

// Every byte is 0xab; the no-gas message shows this address in hex.
types::VornAddress owner() {
  types::VornAddress address;
  address.bytes.fill(0xab);
  return address;
}

using Item = base::Result<Object, net::Status>;

// The listing as the choice reads it: one item per call, nothing at the end.
struct Listing {
  // The items are shared, so copies of the Listing, such as the one captured by the operation,
  // drain one queue.
  std::shared_ptr<std::deque<Item>> items;
  // An optional read counter; null means reads are not counted.
  int* reads;

  // Each call counts as a read, including the final one, which finds the queue empty and returns
  // nullopt to mark the end of the listing.
  asio::awaitable<std::optional<Item>> operator()() const {
    if (reads) ++*reads;
    std::optional<Item> item;
    if (!items->empty()) {
      item.emplace(std::move(items->front()));
      items->pop_front();
    }
    co_return item;
  }
};

base::Result<types::ObjectRef, Error> choose(std::deque<Item> items, int* reads = nullptr) {
  Listing listing{std::make_shared<std::deque<Item>>(std::move(items)), reads};
  auto outcome = vorn::testing::run_operation([listing]() -> asio::awaitable<base::Result<types::ObjectRef, Error>> {
    co_return co_await choose_gas_coin(listing, owner());
  });
  // ok() checks only that the operation completed. The gas choice's own result, which may be an
  // error, is what gets returned.
  EXPECT_TRUE(outcome.ok());
  return std::move(*outcome.value);
}

types::ObjectID chosen_id(const base::Result<types::ObjectRef, Error>& result) {
  EXPECT_TRUE(result.ok());
  // A failed choice records a test failure and yields a default ObjectID, so the caller's
  // comparison still runs.
  return result.ok() ? result->object_id : ObjectID();
}

TEST(GasChoice, TheFirstOfTheGreatestBalancesWins) {
  // Ties go to the earlier coin: with 9 twice, coin 2 beats coin 3, and coin 1 beats coin 2.
  EXPECT_EQ(chosen_id(choose({coin(1, 5), coin(2, 9), coin(3, 9)})), id_of(2));
  EXPECT_EQ(chosen_id(choose({coin(1, 9), coin(2, 9)})), id_of(1));
  EXPECT_EQ(chosen_id(choose({coin(1, 1), coin(2, 3), coin(3, 2), coin(4, 4)})), id_of(4));
  // A lone coin with a zero balance is still chosen.
  EXPECT_EQ(chosen_id(choose({coin(1, 0)})), id_of(1));
}

TEST(GasChoice, AnUnreadableBalanceCountsAsZero) {
  // An unreadable balance counts as 0: it ties with a zero coin and wins by coming first, and it
  // loses to a balance of 1.
  EXPECT_EQ(chosen_id(choose({unreadable_coin(1), coin(2, 0)})), id_of(1));
  EXPECT_EQ(chosen_id(choose({unreadable_coin(1), coin(2, 1)})), id_of(2));
  // A zero coin listed before an unreadable one wins the tie.
  EXPECT_EQ(chosen_id(choose({coin(1, 0), unreadable_coin(2)})), id_of(1));
}

TEST(GasChoice, TheReferenceIsTheObjectsOwn) {
  Object best = coin(7, 100);
  auto result = choose({coin(1, 5), best});
  ASSERT_TRUE(result.ok());
  // The result equals the chosen object's own reference from compute_object_reference.
  EXPECT_EQ(*result, *best.compute_object_reference());
}

TEST(GasChoice, AllItemsAreReadBeforeChoosing) {
  std::deque<Item> items;
  // There are 250 coins with balances 0 to 249, except coin 230, which holds 1000.
  for (int i = 0; i < 250; ++i) items.push_back(coin(static_cast<std::uint8_t>(i), i == 230 ? 1000 : i));
  int reads = 0;
  EXPECT_EQ(chosen_id(choose(std::move(items), &reads)), id_of(230));
  // 250 items plus one read that finds the end makes 251, so the listing is read to its end before
  // coin 230 is returned.
  EXPECT_EQ(reads, 251);
}

TEST(GasChoice, NoCoinGivesTheNoGasText) {
  auto result = choose({});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::Data);
  // An empty listing gives a Data error whose text names the owner address in hex.
  EXPECT_EQ(result.error().message(),
            "Data error: No gas object found for address "
            "abababababababababababababababababababababababababababababababab. Please ensure the address has coins.");
}

TEST(GasChoice, AListingFailureStopsAtOnceWithTheStatusText) {
  int reads = 0;
  std::deque<Item> items;
  items.emplace_back(coin(1, 5));
  // The failure comes second, so coin 2, though larger, is never reached.
  items.emplace_back(base::fail(net::Status(net::Code::Unknown, "bad \"digest\"")));
  items.emplace_back(coin(2, 9));
  auto result = choose(std::move(items), &reads);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::Data);
  // The status text is wrapped in a Data error, with its inner quotes escaped.
  EXPECT_EQ(result.error().message(),
            "Data error: status: Unknown, message: \"bad \\\"digest\\\"\", details: [], metadata: MetadataMap { "
            "headers: {} }");
  // Two reads: the coin and the failure, and none after it.
  EXPECT_EQ(reads, 2);
}

// Like choose, but with choose_coin and CoinChoice::first; the result holds an optional coin.
CoinListing choose_first(std::deque<Item> items, int* reads) {
  Listing listing{std::make_shared<std::deque<Item>>(std::move(items)), reads};
  auto outcome = vorn::testing::run_operation([listing]() -> asio::awaitable<CoinListing> {
    co_return co_await choose_coin(listing, CoinChoice::first);
  });
  EXPECT_TRUE(outcome.ok());
  return std::move(*outcome.value);
}

TEST(FirstCoin, TheFirstListedWhateverItsBalanceAndNothingMoreIsRead) {
  struct Case {
    std::vector<Object> coins;
    std::optional<std::uint8_t> chosen;
    int reads;
  };
  // The first coin is chosen whatever its balance, even an unreadable one. An empty listing gives
  // ok with no coin. Every case makes exactly one read.
  const std::vector<Case> cases = {
      {{coin(1, 5), coin(2, 9)}, 1, 1},
      {{unreadable_coin(3), coin(4, 9)}, 3, 1},
      {{}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    int reads = 0;
    std::deque<Item> items(c.coins.begin(), c.coins.end());
    CoinListing result = choose_first(std::move(items), &reads);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->has_value(), c.chosen.has_value());
    if (c.chosen) {
      EXPECT_EQ((*result)->object_id, id_of(*c.chosen));
    }
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(FirstCoin, AListingFailureIsTheStatusTextUnwrapped) {
  int reads = 0;
  std::deque<Item> items;
  items.emplace_back(base::fail(net::Status(net::Code::Unknown, "down")));
  items.emplace_back(coin(2, 9));
  CoinListing result = choose_first(std::move(items), &reads);
  ASSERT_FALSE(result.ok());
  // A failure on the first read ends the choice at once with the Listing kind.
  EXPECT_EQ(result.error().kind(), CoinListingError::Kind::Listing);
  // The status text comes without the "Data error: " prefix that choose_gas_coin adds.
  EXPECT_EQ(result.error().text(),
            "status: Unknown, message: \"down\", details: [], metadata: MetadataMap { headers: {} }");
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace vorn::sdk
