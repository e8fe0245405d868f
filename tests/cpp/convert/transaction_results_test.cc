/*
 * Checks conversion of balance changes, lists of them and object sets from wire messages, pinning
 * both check order and full error text. A balance change checks its address before its amount,
 * which is parsed as a signed decimal integer. Lists stop at the first bad element. Object sets
 * are keyed and ordered by id then version, and a later duplicate replaces the earlier one.
 */
#include "convert/transaction_results.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "encoding/base58.h"
#include "wire_fixtures.h"

namespace vorn::convert {
namespace {

using namespace testing;

// Full text for an absent required field. invalid_text extends the same prefix with a description,
// which may itself be another error's text.
std::string missing_text(const std::string& field) {
  return "error converting from protobuf: field: " + field + " reason: FIELD_MISSING";
}
std::string invalid_text(const std::string& field, const std::string& description) {
  return "error converting from protobuf: field: " + field + " reason: FIELD_INVALID description: " + description;
}

// Success renders as "<converted>", so an unexpected success shows up as a mismatched string
// rather than an access to error() on a good result.
template <class R>
std::string error_of(const R& result) {
  return result.ok() ? "<converted>" : std::string(result.error().message());
}

rpc::BalanceChange wire_change(const std::string& address, const std::string& amount) {
  rpc::BalanceChange change;
  change.set_address(address);
  change.set_amount(amount);
  return change;
}

TEST(BalanceChange, FailuresInCheckOrder) {
  const std::string address_error = "Unable to parse AccountAddress (must be hex string of length 32)";
  struct Case {
    std::function<void(rpc::BalanceChange&)> change;
    std::string error;
  } cases[] = {
      {[](auto& c) {
         c.clear_address();
         c.clear_amount();
       },
       missing_text("address")},
      {[](auto& c) {
         c.set_address("0xzz");
         c.clear_amount();
       },
       invalid_text("address", address_error)},
      {[](auto& c) { c.set_address(std::string(63, '1')); }, invalid_text("address", address_error)},
      {[](auto& c) { c.clear_amount(); }, missing_text("amount")},
      {[](auto& c) { c.set_amount(""); }, invalid_text("amount", "cannot parse integer from empty string")},
      {[](auto& c) { c.set_amount("-"); }, invalid_text("amount", "invalid digit found in string")},
      {[](auto& c) { c.set_amount("5.0"); }, invalid_text("amount", "invalid digit found in string")},
      {[](auto& c) { c.set_amount(" 5"); }, invalid_text("amount", "invalid digit found in string")},
      {[](auto& c) { c.set_amount(std::string(40, '9')); },
       invalid_text("amount", "number too large to fit in target type")},
      {[](auto& c) { c.set_amount("-" + std::string(40, '9')); },
       invalid_text("amount", "number too small to fit in target type")},
  };
  for (const auto& c : cases) {
    // Every case starts from address "0x1" and amount "-5", which convert, so each lambda's change
    // alone decides the error. The first two cases also clear the amount, showing the address is
    // checked first.
    auto change = wire_change("0x1", "-5");
    c.change(change);
    EXPECT_EQ(error_of(balance_change_from_wire(change)), c.error);
  }
  auto converted = balance_change_from_wire(wire_change("0x" + hex_address(3), "-5"));
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->address.to_hex(), hex_address(3));
  EXPECT_EQ(converted->amount, -5);
  // A 0x prefix is optional and a leading plus sign is accepted, giving amount 5.
  EXPECT_EQ(balance_change_from_wire(wire_change(hex_address(3), "+5"))->amount, 5);
  // The parse error is kept as the source.
  auto failed = balance_change_from_wire(wire_change("0x1", "x"));
  ASSERT_FALSE(failed.ok());
  // The amount's parse error stays reachable as an IntegerParseError source, not only as text.
  ASSERT_NE(failed.error().source_as<types::IntegerParseError>(), nullptr);
  EXPECT_EQ(failed.error().source()->debug(), "ParseIntError { kind: InvalidDigit }");
}

TEST(BalanceChange, ListInOrderFirstFailureWins) {
  google::protobuf::RepeatedPtrField<rpc::BalanceChange> list;
  auto none = collect_balance_changes(list);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  *list.Add() = wire_change("0x2", "7");
  *list.Add() = wire_change("0x1", "-7");
  auto two = collect_balance_changes(list);
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].address.to_hex(), hex_address(2));
  EXPECT_EQ((*two)[1].amount, -7);

  // Element 1 now lacks its amount and element 2 is bad in both fields. Element 1's error is the
  // one reported, so elements are checked in list order and checking stops at the first failure.
  list.Mutable(1)->clear_amount();
  *list.Add() = wire_change("bad", "bad");
  EXPECT_EQ(error_of(collect_balance_changes(list)), missing_text("amount"));
}

rpc::Object wire_object(uint8_t id, uint64_t version, const std::string& contents) {
  rpc::Object object;
  object.set_object_id(hex_address(id));
  object.set_version(version);
  object.set_digest("not read");
  object.mutable_owner()->set_kind(rpc::OWNER_KIND_SHARED);
  object.mutable_owner()->set_version(4);
  object.set_object_type("Target");
  object.set_contents(contents);
  object.set_previous_transaction(encoding::encode_base58(std::vector<uint8_t>(32, 1)));
  return object;
}

TEST(ObjectSet, KeyedByIdAndVersionLaterWins) {
  rpc::ObjectSet wire;
  EXPECT_TRUE(object_set_from_wire(wire)->empty());

  *wire.add_objects() = wire_object(9, 1, "first");
  *wire.add_objects() = wire_object(2, 5, "b");
  *wire.add_objects() = wire_object(9, 1, "second");
  *wire.add_objects() = wire_object(9, 0, "older");
  auto set = object_set_from_wire(wire);
  ASSERT_TRUE(set.ok()) << error_of(set);
  // Id 9 version 1 appears twice, leaving three entries, iterated as (2,5), (9,0), (9,1).
  ASSERT_EQ(set->size(), 3u);
  std::vector<std::pair<std::string, uint64_t>> keys;
  for (const auto& [key, object] : *set) keys.emplace_back(key.first.to_hex(), key.second.value);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, uint64_t>>{
                      {hex_address(2), 5}, {hex_address(9), 0}, {hex_address(9), 1}}));
  types::ObjectID nine{};
  nine.bytes[31] = 9;
  const auto* later = set->find(nine, types::Version{1});
  ASSERT_NE(later, nullptr);
  const auto& contents = later->data().contents;
  // Contents hold 32 bytes ahead of the wire contents, so "second" at offset 32 shows the later
  // duplicate replaced the first.
  EXPECT_EQ(std::string(contents.begin() + 32, contents.end()), "second");
  EXPECT_EQ(later->owner(), types::Owner::shared(types::Version{4}));
}

TEST(ObjectSet, AFaultyObjectIsAnInvalidObject) {
  rpc::ObjectSet wire;
  *wire.add_objects() = wire_object(1, 1, "ok");
  auto bad = wire_object(2, 1, "");
  bad.clear_version();
  *wire.add_objects() = bad;
  auto later_bad = wire_object(3, 1, "");
  later_bad.set_object_id("zz");
  *wire.add_objects() = later_bad;
  // Object 2 lacks its version and object 3 has a bad id. Only object 2's error is reported,
  // nested as the description of an invalid "object".
  EXPECT_EQ(error_of(object_set_from_wire(wire)), invalid_text("object", missing_text("version")));

  wire.mutable_objects(1)->set_version(1);
  auto result = object_set_from_wire(wire);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().field(), "object");
  // With object 2 repaired, object 3's bad id surfaces as the inner TryFromProtoError source,
  // while the outer error still names "object".
  const auto* inner = result.error().source_as<TryFromProtoError>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->field(), "object_id");
}

}  // namespace
}  // namespace vorn::convert
