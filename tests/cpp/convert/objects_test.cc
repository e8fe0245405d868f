/*
 * Checks the conversion of a wire Object into the client-side object, and through
 * core_object_from_wire into the core object. Fields are checked in the order id, version, type,
 * owner, previous transaction and contents, and the first one that fails gives a
 * TryFromProtoError. Both entry points give the same text for each failure. Owners go through
 * owner_from_wire and owner_to_core, and object types through their name functions.
 */
#include "convert/objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "convert/wire_text.h"
#include "encoding/base58.h"

namespace vorn::convert {
namespace {

// Sixty-four 'a' hex digits, so every byte of the id is 0xaa.
const std::string kId(64, 'a');
// Base58 text of 32 bytes of 7, a valid digest for previous_transaction.
const std::string kDigest = encoding::encode_base58(std::vector<uint8_t>(32, 7));

// A wire object that converts fully; each failure case below starts from it and changes it.
rpc::Object full_object() {
  rpc::Object wire;
  wire.set_object_id("0x" + kId);
  wire.set_version(12);
  wire.set_digest("not read");
  wire.mutable_owner()->set_kind(rpc::OWNER_KIND_ADDRESS);
  // The short address "b1" is left-padded, so only the last owner byte is 0xb1.
  wire.mutable_owner()->set_address("b1");
  wire.set_object_type("Coin");
  wire.set_contents(std::string("\x01\x02\x03", 3));
  wire.set_previous_transaction(kDigest);
  return wire;
}

TEST(ObjectFromWire, FullObjectThroughBothSteps) {
  auto object = object_from_wire(full_object());
  ASSERT_TRUE(object.ok()) << object.error().message();
  EXPECT_EQ(object->object_id.bytes, types::ObjectID{[] {
                                       types::Bytes32 b;
                                       b.fill(0xaa);
                                       return b;
                                     }()}
                                         .bytes);
  EXPECT_EQ(object->version, 12u);
  EXPECT_EQ(object->object_type, client_side::ObjectType::Coin);
  types::VornAddress owner{};
  owner.bytes[31] = 0xb1;
  EXPECT_EQ(object->owner, client_side::Owner{client_side::Owner::Address{owner}});
  EXPECT_EQ(object->contents, (std::vector<uint8_t>{1, 2, 3}));

  // The core contents are 35 bytes: the 32-byte id first, then the 3 content bytes, which the
  // first-byte and last-byte checks confirm.
  auto core = core_object_from_wire(full_object());
  ASSERT_TRUE(core.ok());
  EXPECT_EQ(core->data().object_type, types::ObjectType::Coin);
  EXPECT_EQ(core->data().version.value, 12u);
  ASSERT_EQ(core->data().contents.size(), 35u);
  EXPECT_EQ(core->data().contents[0], 0xaa);
  EXPECT_EQ(core->data().contents[34], 3);
  EXPECT_EQ(core->owner(), types::Owner::address_owner(owner));
  types::Bytes32 sevens;
  sevens.fill(7);
  EXPECT_EQ(core->previous_transaction().bytes, sevens);
  EXPECT_EQ(*core->id(), object->object_id);
}

// The digest field is not used by the conversion, so malformed text and an absent value both
// convert.
TEST(ObjectFromWire, DigestIsNeitherReadNorChecked) {
  auto wire = full_object();
  wire.set_digest("0OIl");
  EXPECT_TRUE(object_from_wire(wire).ok());
  wire.clear_digest();
  EXPECT_TRUE(object_from_wire(wire).ok());
}

struct FailureCase {
  const char* label;
  std::function<void(rpc::Object&)> change;
  std::string text;
};

// Most cases break one field and also a later one, so the expected text shows which check runs
// first.
TEST(ObjectFromWire, FailuresInCheckOrder) {
  const std::string prefix = "error converting from protobuf: field: ";
  const std::string address =
      " reason: FIELD_INVALID description: Unable to parse Address (must be hex string of length 32)";
  const std::string digest =
      " reason: FIELD_INVALID description: Unable to parse Digest (must be Base58 string of length 32)";
  const FailureCase cases[] = {
      {"no id",
       [](rpc::Object& w) {
         // The id is checked before the version.
         w.clear_object_id();
         w.clear_version();
       },
       prefix + "object_id reason: FIELD_MISSING"},
      {"bad id",
       [](rpc::Object& w) {
         w.set_object_id("0X1");
         w.clear_version();
       },
       prefix + "object_id" + address},
      {"empty id", [](rpc::Object& w) { w.set_object_id(""); }, prefix + "object_id" + address},
      {"no version, no type",
       [](rpc::Object& w) {
         // The version is checked before the object type.
         w.clear_version();
         w.clear_object_type();
       },
       prefix + "version reason: FIELD_MISSING"},
      {"no type",
       [](rpc::Object& w) {
         w.clear_object_type();
         w.clear_owner();
       },
       prefix + "object_type reason: FIELD_MISSING"},
      {"lower-case type",
       [](rpc::Object& w) {
         // Type names must match exactly: lower case and a leading space are both rejected, and
         // the text is quoted back.
         w.set_object_type("coin");
         w.clear_owner();
       },
       prefix + "object_type reason: FIELD_INVALID description: Unknown object type: coin"},
      {"padded type", [](rpc::Object& w) { w.set_object_type(" Coin"); },
       prefix + "object_type reason: FIELD_INVALID description: Unknown object type:  Coin"},
      {"no owner",
       [](rpc::Object& w) {
         w.clear_owner();
         w.clear_previous_transaction();
       },
       prefix + "owner reason: FIELD_MISSING"},
      {"owner without kind",
       [](rpc::Object& w) {
         // An owner without a kind reports the field as plain "kind", from the owner conversion's
         // own error.
         w.mutable_owner()->clear_kind();
         w.clear_previous_transaction();
       },
       prefix + "kind reason: FIELD_INVALID description: unknown OwnerKind"},
      {"address owner without address", [](rpc::Object& w) { w.mutable_owner()->clear_address(); },
       prefix + "address" + address},
      {"no previous transaction",
       [](rpc::Object& w) {
         w.clear_previous_transaction();
         w.clear_contents();
       },
       prefix + "previous_transaction reason: FIELD_MISSING"},
      {"short previous transaction",
       [](rpc::Object& w) {
         // "2" does not decode to 32 bytes, so the digest parse fails.
         w.set_previous_transaction("2");
         w.clear_contents();
       },
       prefix + "previous_transaction" + digest},
      {"no contents", [](rpc::Object& w) { w.clear_contents(); }, prefix + "contents reason: FIELD_MISSING"},
  };
  for (const auto& c : cases) {
    auto wire = full_object();
    c.change(wire);
    auto object = object_from_wire(wire);
    ASSERT_FALSE(object.ok()) << c.label;
    EXPECT_EQ(object.error().message(), c.text) << c.label;
    // The core conversion reports the same text as the client conversion for every case.
    auto core = core_object_from_wire(wire);
    ASSERT_FALSE(core.ok());
    EXPECT_EQ(core.error().message(), c.text);
  }
}

// A shared owner takes version 0 when none is set and ignores any address. An immutable owner
// ignores both fields. An address owner with no address fails with the empty-input hex error.
TEST(OwnerFromWire, KindsAndTheirDefaults) {
  rpc::Owner shared;
  shared.set_kind(rpc::OWNER_KIND_SHARED);
  auto owner = owner_from_wire(shared);
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(*owner, client_side::Owner{client_side::Owner::Shared{0}});
  shared.set_version(44);
  shared.set_address("not read");
  EXPECT_EQ(*owner_from_wire(shared), client_side::Owner{client_side::Owner::Shared{44}});
  EXPECT_EQ(owner_to_core(*owner_from_wire(shared)), types::Owner::shared(types::Version{44}));

  rpc::Owner immutable;
  immutable.set_kind(rpc::OWNER_KIND_IMMUTABLE);
  immutable.set_address("zz");
  immutable.set_version(3);
  EXPECT_EQ(*owner_from_wire(immutable), client_side::Owner{client_side::Owner::Immutable{}});
  EXPECT_EQ(owner_to_core(*owner_from_wire(immutable)), types::Owner::immutable());

  rpc::Owner address;
  address.set_kind(rpc::OWNER_KIND_ADDRESS);
  auto missing = owner_from_wire(address);
  ASSERT_FALSE(missing.ok());
  ASSERT_NE(missing.error().source_as<AddressParseError>(), nullptr);
  EXPECT_EQ(missing.error().source_as<AddressParseError>()->hex_error, HexAddressError::empty_input());
}

// Kind 0 and the listed values outside the accepted kinds are refused with the same text, even
// with a valid address set.
TEST(OwnerFromWire, UnknownKindsAreRefused) {
  for (int kind : {0, 4, 5, -1, INT32_MIN, INT32_MAX}) {
    rpc::Owner owner;
    owner.set_kind(static_cast<rpc::OwnerKind>(kind));
    owner.set_address(kId);
    auto result = owner_from_wire(owner);
    ASSERT_FALSE(result.ok()) << kind;
    EXPECT_EQ(result.error().message(),
              "error converting from protobuf: field: kind reason: FIELD_INVALID description: unknown OwnerKind");
  }
}

// Enum value i has names[i] as its name, parses back from it, and maps to the core enum with the
// same value.
TEST(ObjectType, NamesAndParsing) {
  const char* names[] = {"SystemState", "Coin", "StakedVorn", "Target", "Challenge"};
  for (int i = 0; i < 5; ++i) {
    auto type = static_cast<client_side::ObjectType>(i);
    EXPECT_EQ(client_side::object_type_name(type), names[i]);
    auto parsed = client_side::object_type_from_str(names[i]);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, type);
    EXPECT_EQ(static_cast<int>(object_type_to_core(type)), i);
  }
  // A value past the last member still gets a name, the last one.
  EXPECT_EQ(client_side::object_type_name(static_cast<client_side::ObjectType>(9)), "Challenge");
  // Parsing is exact: empty text, other capitalisation and extra spaces are all refused, and the
  // message repeats the input.
  for (const char* bad : {"", "coin", "COIN", "Coin ", "Staked Vorn"}) {
    auto parsed = client_side::object_type_from_str(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error().message(), std::string("Unknown object type: ") + bad);
  }
}

}  // namespace
}  // namespace vorn::convert
