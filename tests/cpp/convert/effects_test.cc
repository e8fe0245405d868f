/*
 * Tests the two-step conversion of transaction effects: effects_from_wire turns the wire message
 * into a client record, and effects_to_core turns that into the core record, whose debug text most
 * checks search. full_effects builds one valid message with a written changed object, a
 * not-existing changed object, a read-only root and a cancelled unchanged shared object. Every
 * test edits a fresh copy of it. The failure table breaks one field at a time, often with a second
 * field that would be checked later, so each expected message also pins which check comes first.
 */
#include "convert/effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "encoding/base58.h"
#include "types/codec.h"

namespace vorn::convert {
namespace {

// Base58 of 32 copies of b, which is a well-formed digest string.
std::string digest_of(uint8_t b) { return encoding::encode_base58(std::vector<uint8_t>(32, b)); }
// 64 copies of c, the hex form of a 32-byte id when c is a hex digit.
std::string id_hex(char c) { return std::string(64, c); }

rpc::Owner address_owner(char c) {
  rpc::Owner owner;
  owner.set_kind(rpc::OWNER_KIND_ADDRESS);
  owner.set_address(id_hex(c));
  return owner;
}

// An object that existed at version 4 under address owner 'a' and is written to a shared owner
// with initial version 4. Output version 99 and the object type are set, but the expected output
// text shows only the digest and the shared owner.
rpc::ChangedObject written_object() {
  rpc::ChangedObject changed;
  changed.set_object_id(id_hex('1'));
  changed.set_input_state(rpc::INPUT_OBJECT_STATE_EXISTS);
  changed.set_input_version(4);
  changed.set_input_digest(digest_of(2));
  *changed.mutable_input_owner() = address_owner('a');
  changed.set_output_state(rpc::OUTPUT_OBJECT_STATE_OBJECT_WRITE);
  changed.set_output_version(99);  // not read
  changed.set_output_digest(digest_of(3));
  changed.mutable_output_owner()->set_kind(rpc::OWNER_KIND_SHARED);
  changed.mutable_output_owner()->set_version(4);
  changed.set_id_operation(rpc::ID_OPERATION_NONE);
  changed.set_object_type("not read");
  return changed;
}

// Fees 1, 2 and 3 sum to the total of 6. The gas index is set to 0 explicitly so that its presence
// differs from the cleared case. The second changed object uses the short id "0x2" and has no
// versions, digests or owners, and conversion still accepts it because both its states are
// does-not-exist. The cancelled entry's digest contains a space, which is outside Base58, and is
// accepted too.
rpc::TransactionEffects full_effects() {
  rpc::TransactionEffects effects;
  effects.mutable_status()->set_success(true);
  effects.set_epoch(7);
  auto* fee = effects.mutable_fee();
  fee->set_base_fee(1);
  fee->set_operation_fee(2);
  fee->set_value_fee(3);
  fee->set_total_fee(6);
  effects.set_transaction_digest(digest_of(9));
  effects.set_gas_object_index(0);
  effects.add_dependencies(digest_of(8));
  effects.add_dependencies(digest_of(7));
  effects.set_lamport_version(5);
  *effects.add_changed_objects() = written_object();
  auto* created = effects.add_changed_objects();
  created->set_object_id("0x2");
  created->set_input_state(rpc::INPUT_OBJECT_STATE_DOES_NOT_EXIST);
  created->set_output_state(rpc::OUTPUT_OBJECT_STATE_DOES_NOT_EXIST);
  created->set_id_operation(rpc::ID_OPERATION_DELETED);
  auto* root = effects.add_unchanged_shared_objects();
  root->set_object_id(id_hex('3'));
  root->set_kind(rpc::UNCHANGED_SHARED_OBJECT_KIND_READ_ONLY_ROOT);
  root->set_version(11);
  root->set_digest(digest_of(4));
  auto* cancelled = effects.add_unchanged_shared_objects();
  cancelled->set_object_id(id_hex('4'));
  cancelled->set_kind(rpc::CANCELED);
  cancelled->set_version(12);
  cancelled->set_digest("not read");
  return effects;
}

// Runs both steps and reports failures with non-fatal expectations. A failed first step returns an
// empty string, so the callers' find checks fail as well.
std::string core_debug(const rpc::TransactionEffects& wire) {
  auto client = effects_from_wire(wire);
  EXPECT_TRUE(client.ok()) << client.error().message();
  if (!client.ok()) return "";
  auto core = effects_to_core(std::move(client).value());
  EXPECT_TRUE(core.ok());
  return types::debug_string(*core);
}

TEST(EffectsFromWire, FullEffectsThroughBothSteps) {
  auto client = effects_from_wire(full_effects());
  ASSERT_TRUE(client.ok()) << client.error().message();
  auto core = effects_to_core(std::move(client).value());
  ASSERT_TRUE(core.ok());
  const auto& v1 = core->v1();
  EXPECT_TRUE(v1.status.is_success());
  EXPECT_EQ(v1.executed_epoch, 7u);
  EXPECT_EQ(v1.transaction_fee, (types::TransactionFee{1, 2, 3, 6}));
  EXPECT_EQ(v1.transaction_digest.to_string(), digest_of(9));
  EXPECT_EQ(v1.gas_object_index, std::optional<uint32_t>(0));
  ASSERT_EQ(v1.dependencies.size(), 2u);
  EXPECT_EQ(v1.dependencies[1].to_string(), digest_of(7));
  EXPECT_EQ(v1.version.value, 5u);
  ASSERT_EQ(v1.changed_objects.size(), 2u);
  const std::string debug = types::debug_string(*core);
  const std::string a_hex = id_hex('a');
  // The written object's input shows version 4, digest 2 and owner 'a'. Its output shows the
  // shared owner's initial version 4, not the output version 99.
  EXPECT_NE(debug.find("input_state: Exist((Version(4), o#" + digest_of(2) + "), AddressOwner(" + a_hex + "))"),
            std::string::npos)
      << debug;
  EXPECT_NE(debug.find("output_state: ObjectWrite(o#" + digest_of(3) +
                       ", Shared { initial_shared_version: "
                       "Version(4) }), id_operation: None"),
            std::string::npos)
      << debug;
  // The second changed object reads as NotExist on both sides, with a Deleted id operation.
  EXPECT_NE(debug.find("input_state: NotExist, output_state: NotExist, id_operation: Deleted"), std::string::npos)
      << debug;
  EXPECT_NE(debug.find("ReadOnlyRoot(Version(11), o#" + digest_of(4) + ")"), std::string::npos) << debug;
  EXPECT_NE(debug.find("Cancelled(Version(12))"), std::string::npos) << debug;
}

TEST(EffectsFromWire, GasIndexAbsentStaysAbsent) {
  auto wire = full_effects();
  // Clearing the field yields nullopt, not the 0 that full_effects sets.
  wire.clear_gas_object_index();
  auto client = effects_from_wire(wire);
  ASSERT_TRUE(client.ok());
  EXPECT_FALSE(client->gas_object_index.has_value());
}

TEST(EffectsFromWire, FailedStatusCarriesTheCoreFailure) {
  auto wire = full_effects();
  wire.mutable_status()->set_success(false);
  // Only the error kind is set, and the expected text shows both epochs as 0, so absent fields of
  // this error become zero.
  wire.mutable_status()->mutable_error()->set_kind(rpc::EXECUTION_ERROR_KIND_TARGET_EXPIRED);
  EXPECT_NE(core_debug(wire).find("status: Failure { error: TargetExpired { generation_epoch: 0, current_epoch: 0 } }"),
            std::string::npos);
}

// One failure case. change edits a fresh full_effects, and field plus rest complete the expected
// message after the "field: " prefix.
struct FailureCase {
  const char* label;
  std::function<void(rpc::TransactionEffects&)> change;
  std::string field;
  std::string rest;  // the text after the field
};

TEST(EffectsFromWire, FailuresInCheckOrder) {
  const std::string missing = " reason: FIELD_MISSING";
  const std::string bad_digest =
      " reason: FIELD_INVALID description: Unable to parse Digest (must be Base58 string of length 32)";
  const std::string bad_address =
      " reason: FIELD_INVALID description: Unable to parse Address (must be hex string of length 32)";
  auto changed = [](rpc::TransactionEffects& e) { return e.mutable_changed_objects(0); };
  auto unchanged = [](rpc::TransactionEffects& e) { return e.mutable_unchanged_shared_objects(0); };
  // Cases that clear two fields expect the error to name the first one, which fixes the order.
  // Status comes before epoch, epoch before fee, base fee before total fee, and so on through the
  // changed and unchanged objects.
  const FailureCase cases[] = {
      {"no status",
       [](auto& e) {
         e.clear_status();
         e.clear_epoch();
       },
       "status", missing},
      {"no success", [](auto& e) { e.mutable_status()->clear_success(); }, "success", missing},
      {"error beside success", [](auto& e) { e.mutable_status()->mutable_error(); }, "ExecutionStatus",
       " reason: FIELD_INVALID description: error present when success is true"},
      {"failure without error", [](auto& e) { e.mutable_status()->set_success(false); }, "ExecutionStatus",
       " reason: FIELD_INVALID description: error missing when success is false"},
      {"failure error without id",
       [](auto& e) {
         e.mutable_status()->set_success(false);
         // An ObjectNotFound error without its object id fails before the cleared epoch is
         // reached, so the whole status, error included, is checked first.
         e.mutable_status()->mutable_error()->set_kind(rpc::OBJECT_NOT_FOUND);
         e.clear_epoch();
       },
       "object_id for ObjectNotFound", missing},
      {"no epoch",
       [](auto& e) {
         e.clear_epoch();
         e.clear_fee();
       },
       "epoch", missing},
      {"no fee",
       [](auto& e) {
         e.clear_fee();
         e.clear_transaction_digest();
       },
       "fee", missing},
      {"no base fee",
       [](auto& e) {
         e.mutable_fee()->clear_base_fee();
         e.mutable_fee()->clear_total_fee();
       },
       "base_fee", missing},
      {"no operation fee", [](auto& e) { e.mutable_fee()->clear_operation_fee(); }, "operation_fee", missing},
      {"no value fee", [](auto& e) { e.mutable_fee()->clear_value_fee(); }, "value_fee", missing},
      {"no total fee",
       [](auto& e) {
         e.mutable_fee()->clear_total_fee();
         e.clear_transaction_digest();
       },
       "total_fee", missing},
      {"no digest",
       [](auto& e) {
         e.clear_transaction_digest();
         // The added dependency "0" is not valid Base58 either, yet the missing digest is reported
         // first. The next case shows that a present but empty digest counts as invalid, not
         // missing.
         e.add_dependencies("0");
       },
       "transaction_digest", missing},
      {"bad digest", [](auto& e) { e.set_transaction_digest(""); }, "transaction_digest", bad_digest},
      {"bad dependency",
       [](auto& e) {
         // "0OIl" is made only of characters outside the Base58 alphabet, and it fails before the
         // cleared lamport version is reached.
         e.add_dependencies("0OIl");
         e.clear_lamport_version();
       },
       "dependencies", bad_digest},
      {"no lamport version",
       [](auto& e) {
         e.clear_lamport_version();
         e.mutable_changed_objects(0)->clear_object_id();
       },
       "lamport_version", missing},
      {"changed without id",
       [&](auto& e) {
         changed(e)->clear_object_id();
         // A cleared input state counts as an unknown value, like 3 and -1 below, but the missing
         // id is reported first.
         changed(e)->clear_input_state();
       },
       "object_id", missing},
      {"changed with bad id", [&](auto& e) { changed(e)->set_object_id(""); }, "object_id", bad_address},
      {"no input state", [&](auto& e) { changed(e)->clear_input_state(); }, "input_state",
       " reason: FIELD_INVALID description: unknown InputObjectState"},
      {"input state 3", [&](auto& e) { changed(e)->set_input_state(static_cast<rpc::InputObjectState>(3)); },
       "input_state", " reason: FIELD_INVALID description: unknown InputObjectState"},
      {"input state -1", [&](auto& e) { changed(e)->set_input_state(static_cast<rpc::InputObjectState>(-1)); },
       "input_state", " reason: FIELD_INVALID description: unknown InputObjectState"},
      {"no input version",
       [&](auto& e) {
         // A missing input version or digest reports the bare names version and digest, while a
         // bad input digest names input_digest.
         changed(e)->clear_input_version();
         changed(e)->clear_input_digest();
       },
       "version", missing},
      {"no input digest",
       [&](auto& e) {
         changed(e)->clear_input_digest();
         changed(e)->clear_input_owner();
       },
       "digest", missing},
      {"bad input digest", [&](auto& e) { changed(e)->set_input_digest("xyz"); }, "input_digest", bad_digest},
      {"no input owner",
       [&](auto& e) {
         // The input owner is checked before the output state. A bad owner kind reports the field
         // kind.
         changed(e)->clear_input_owner();
         changed(e)->clear_output_state();
       },
       "owner", missing},
      {"bad input owner", [&](auto& e) { changed(e)->mutable_input_owner()->set_kind(rpc::OWNER_KIND_UNKNOWN); },
       "kind", " reason: FIELD_INVALID description: unknown OwnerKind"},
      {"no output state",
       [&](auto& e) {
         // An unset output state or id operation fails as an unknown enum value, the same as the
         // explicit UNKNOWN value 0.
         changed(e)->clear_output_state();
         changed(e)->clear_id_operation();
       },
       "output_state", " reason: FIELD_INVALID description: unknown OutputObjectState"},
      {"output state 0", [&](auto& e) { changed(e)->set_output_state(rpc::OUTPUT_OBJECT_STATE_UNKNOWN); },
       "output_state", " reason: FIELD_INVALID description: unknown OutputObjectState"},
      {"no output digest",
       [&](auto& e) {
         changed(e)->clear_output_digest();
         changed(e)->clear_output_owner();
       },
       "digest", missing},
      {"bad output digest", [&](auto& e) { changed(e)->set_output_digest("1"); }, "output_digest", bad_digest},
      {"no output owner",
       [&](auto& e) {
         changed(e)->clear_output_owner();
         changed(e)->clear_id_operation();
       },
       "owner", missing},
      {"bad output owner address",
       [&](auto& e) {
         // An address owner with "0X" fails the hex address parse and names the field address.
         changed(e)->mutable_output_owner()->set_kind(rpc::OWNER_KIND_ADDRESS);
         changed(e)->mutable_output_owner()->set_address("0X");
       },
       "address", bad_address},
      {"no id operation", [&](auto& e) { changed(e)->clear_id_operation(); }, "id_operation",
       " reason: FIELD_INVALID description: unknown IdOperation"},
      {"id operation 0", [&](auto& e) { changed(e)->set_id_operation(rpc::ID_OPERATION_UNKNOWN); }, "id_operation",
       " reason: FIELD_INVALID description: unknown IdOperation"},
      {"id operation 4", [&](auto& e) { changed(e)->set_id_operation(static_cast<rpc::IdOperation>(4)); },
       "id_operation", " reason: FIELD_INVALID description: unknown IdOperation"},
      {"second changed object bad",
       [](auto& e) { e.mutable_changed_objects(1)->set_output_state(static_cast<rpc::OutputObjectState>(7)); },
       "output_state", " reason: FIELD_INVALID description: unknown OutputObjectState"},
      {"unchanged without id",
       [&](auto& e) {
         // As with changed objects, the id is checked before the kind. An unset kind, 5 and
         // INT32_MIN all report unknown InputKind.
         unchanged(e)->clear_object_id();
         unchanged(e)->clear_kind();
       },
       "object_id", missing},
      {"unchanged without kind",
       [&](auto& e) {
         unchanged(e)->clear_kind();
         unchanged(e)->clear_version();
       },
       "kind", " reason: FIELD_INVALID description: unknown InputKind"},
      {"unchanged kind 5", [&](auto& e) { unchanged(e)->set_kind(static_cast<rpc::UnchangedSharedObjectKind>(5)); },
       "kind", " reason: FIELD_INVALID description: unknown InputKind"},
      {"unchanged kind INT32_MIN",
       [&](auto& e) { unchanged(e)->set_kind(static_cast<rpc::UnchangedSharedObjectKind>(INT32_MIN)); }, "kind",
       " reason: FIELD_INVALID description: unknown InputKind"},
      {"root without version",
       [&](auto& e) {
         // A read-only root needs both a version and a digest, and the version is checked first. A
         // cancelled entry needs a version but no digest.
         unchanged(e)->clear_version();
         unchanged(e)->clear_digest();
       },
       "version", missing},
      {"root without digest", [&](auto& e) { unchanged(e)->clear_digest(); }, "digest", missing},
      {"root with bad digest", [&](auto& e) { unchanged(e)->set_digest("2"); }, "digest", bad_digest},
      {"cancelled without version", [](auto& e) { e.mutable_unchanged_shared_objects(1)->clear_version(); }, "version",
       missing},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh full_effects, so edits never carry into the next case.
    auto wire = full_effects();
    c.change(wire);
    auto result = effects_from_wire(wire);
    ASSERT_FALSE(result.ok()) << c.label;
    // The full text is the fixed prefix, then the field name, then the reason and any description.
    EXPECT_EQ(result.error().message(), "error converting from protobuf: field: " + c.field + c.rest) << c.label;
  }
}

// For these kinds the digest "0OIl", made only of non-Base58 characters, still converts, so the
// digest is not parsed. Version 3 appears in the debug text.
TEST(UnchangedSharedObject, DeletedKindsDoNotReadTheDigest) {
  const std::pair<rpc::UnchangedSharedObjectKind, const char*> kinds[] = {
      {rpc::UNCHANGED_SHARED_OBJECT_KIND_MUTATE_DELETED, "MutateDeleted(Version(3))"},
      {rpc::UNCHANGED_SHARED_OBJECT_KIND_READ_DELETED, "ReadDeleted(Version(3))"},
      {rpc::CANCELED, "Cancelled(Version(3))"}};
  for (const auto& [kind, debug] : kinds) {
    auto wire = full_effects();
    auto* object = wire.mutable_unchanged_shared_objects(0);
    object->set_kind(kind);
    object->set_version(3);
    object->set_digest("0OIl");
    EXPECT_NE(core_debug(wire).find(debug), std::string::npos) << debug;
  }
}

}  // namespace
}  // namespace vorn::convert
