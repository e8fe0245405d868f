// Merge semantics and the check before conversion. The field values of every
// kind are compared outside the project's code, in
// tests/python/crosscheck/test_convert_core_to_wire.py.
#include "convert/core_to_wire.h"

#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include "sample_kinds.h"

namespace vorn::convert {
namespace {

using google::protobuf::util::MessageDifferencer;
using types::testing::filled;
using types::testing::sample_kinds;
using types::testing::sample_ref;

// Concatenates piece the given number of times, to spell expected hex strings such as "f0"
// repeated 32 times for a 32-byte id.
std::string repeated(const char* piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Same shape as the wire tool's sample: a sender filled with 0xee and one gas reference built by
// sample_ref(0xf0, 77).
types::TransactionData sample_transaction(types::TransactionKind kind) {
  return types::TransactionData::v1(std::move(kind), filled<types::VornAddress>(0xee), {sample_ref(0xf0, 77)});
}

// A Coin at version 3 with a shared owner at version 9. The object tests rely on object_to_wire
// reading the first 32 content bytes as the object id.
types::Object sample_object(std::vector<uint8_t> contents) {
  return types::Object(types::ObjectData{types::ObjectType::Coin, types::Version{3}, std::move(contents)},
                       types::Owner::shared(types::Version{9}), filled<types::TransactionDigest>(0x0d));
}

// An empty mask tree selects no field, so merging leaves both a transaction and an object exactly
// as they were, even fields the source would set.
TEST(Merge, TreeWithoutPathsLeavesTheTargetUnchanged) {
  rpc::Transaction target;
  target.set_digest("old");
  target.set_sender("someone");
  target.mutable_kind()->mutable_claim_rewards()->set_target_id("t");
  const rpc::Transaction before = target;
  merge(target, sample_transaction(sample_kinds()[9]), FieldMaskTree());
  EXPECT_TRUE(MessageDifferencer::Equals(target, before));

  rpc::Object object;
  object.set_version(1);
  const rpc::Object object_before = object;
  merge(object, sample_object(std::vector<uint8_t>(40, 1)), FieldMaskTree());
  EXPECT_TRUE(MessageDifferencer::Equals(object, object_before));
}

TEST(Merge, OnlySelectedTransactionFieldsAreReplaced) {
  rpc::Transaction target;
  target.set_digest("old");
  target.add_gas_payment()->set_object_id("a");
  target.add_gas_payment()->set_object_id("b");
  // Only sender and gas_payment are copied. The sender is filled with 0xee, hence 64 'e' hex
  // digits, and the old digest stays because it is not selected.
  merge(target, sample_transaction(sample_kinds()[9]), FieldMaskTree::from_paths({"sender", "gas_payment"}));
  EXPECT_EQ(target.digest(), "old");
  EXPECT_FALSE(target.has_kind());
  EXPECT_EQ(target.sender(), std::string(64, 'e'));
  ASSERT_EQ(target.gas_payment_size(), 1);  // the previous list is replaced, not extended
  EXPECT_EQ(target.gas_payment(0).object_id(), repeated("f0", 32));
}

TEST(Merge, SchemeAloneKeepsTheSignatureOneof) {
  rpc::UserSignature target;
  target.mutable_multisig()->set_bitmap(7);
  types::Signature simple;
  // A scheme-only mask sets the scheme yet leaves the multisig alternative in place. The second
  // merge selects simple, which then holds a 64-byte signature and a 32-byte key.
  merge(target, types::GenericSignature{simple}, FieldMaskTree::from_paths({"scheme"}));
  EXPECT_TRUE(target.has_scheme());
  EXPECT_EQ(target.scheme(), rpc::SIGNATURE_SCHEME_ED25519);
  ASSERT_TRUE(target.has_multisig());
  EXPECT_EQ(target.multisig().bitmap(), 7u);

  merge(target, types::GenericSignature{simple}, FieldMaskTree::from_paths({"simple"}));
  EXPECT_TRUE(target.has_simple());
  EXPECT_EQ(target.simple().signature().size(), 64u);
  EXPECT_EQ(target.simple().public_key().size(), 32u);
}

TEST(Merge, NestedPathWritesTheWholeOwnerAndNothingElse) {
  rpc::Object target;
  // The path names owner.address, yet the whole owner is copied: kind SHARED and version 9, with
  // no address, since the shared owner has none. No other object field is written.
  merge(target, sample_object(std::vector<uint8_t>(40, 1)), FieldMaskTree::from_paths({"owner.address"}));
  ASSERT_TRUE(target.has_owner());
  EXPECT_EQ(target.owner().kind(), rpc::OWNER_KIND_SHARED);
  EXPECT_EQ(target.owner().version(), 9u);
  EXPECT_FALSE(target.owner().has_address());
  EXPECT_FALSE(target.has_digest());
  EXPECT_FALSE(target.has_object_id());
  EXPECT_FALSE(target.has_version());
  EXPECT_FALSE(target.has_contents());
}

TEST(ObjectToWire, IdAndContentsSplitAtThirtyTwoBytes) {
  // 34 content bytes: the first 32 become the hex object id, and the remaining two (0x01 0x02)
  // become contents.
  std::vector<uint8_t> contents(32, 0xab);
  contents.push_back(1);
  contents.push_back(2);
  auto wire = object_to_wire(sample_object(contents));
  EXPECT_EQ(wire.object_id(), repeated("ab", 32));
  EXPECT_EQ(wire.contents(), std::string("\x01\x02", 2));
  EXPECT_EQ(wire.object_type(), "Coin");
  EXPECT_EQ(wire.version(), 3u);
}

TEST(ObjectToWire, ShortContentsNeverReadOutOfBounds) {
  // Contents shorter than 32 bytes give a zero-padded id and present but empty contents. For
  // example, length 1 yields "cd" followed by 31 "00".
  for (size_t length : {0, 1, 31}) {
    auto wire = object_to_wire(sample_object(std::vector<uint8_t>(length, 0xcd)));
    std::string expected_id;
    for (size_t i = 0; i < 32; ++i) expected_id += i < length ? "cd" : "00";
    EXPECT_EQ(wire.object_id(), expected_id) << length;
    EXPECT_TRUE(wire.has_contents());
    EXPECT_EQ(wire.contents(), "") << length;
  }
}

types::TransactionData submit_with_score(types::VornTensor score) {
  // Sample kind 23 must be a SubmitData, or std::get throws. Only its distance score is replaced.
  auto kind = sample_kinds()[23];
  std::get<types::kind::SubmitData>(kind.value).value.distance_score = std::move(score);
  return sample_transaction(kind);
}

TEST(CheckTransactionForWire, DistanceScoreMustHoldOneValue) {
  struct Case {
    std::vector<float> values;
    std::vector<uint64_t> shape;
    bool accepted;
  };
  // Any shape holding exactly one value passes, whether scalar, {1} or {1, 1}. Two values, zero
  // values or a 2x2 tensor are rejected.
  const Case cases[] = {
      {{0.5f}, {}, true},         {{0.5f}, {1}, true}, {{0.5f}, {1, 1}, true},
      {{0.5f, 1.0f}, {2}, false}, {{}, {0}, false},    {{1, 2, 3, 4}, {2, 2}, false},
  };
  for (const auto& c : cases) {
    auto score = types::VornTensor::create(c.values, c.shape);
    ASSERT_TRUE(score.ok());
    auto data = submit_with_score(*score);
    auto status = check_transaction_for_wire(data);
    EXPECT_EQ(status.ok(), c.accepted) << c.values.size();
    if (!status.ok()) {
      EXPECT_EQ(status.error().message(), "distance score must be a one-value tensor");
    }
    // The conversion stays total: the first value, or 0 for none.
    auto wire = transaction_to_wire(data);
    EXPECT_EQ(wire.kind().submit_data().distance_score(), c.values.empty() ? 0.0f : c.values[0]);
  }
  // A default-constructed tensor is rejected as well.
  EXPECT_FALSE(check_transaction_for_wire(submit_with_score(types::VornTensor())).ok());
}

TEST(CheckTransactionForWire, GenesisObjectsMustHoldTheirId) {
  types::kind::GenesisTransaction genesis;
  genesis.value.objects.push_back(sample_object(std::vector<uint8_t>(32, 1)));
  EXPECT_TRUE(check_transaction_for_wire(sample_transaction({genesis})).ok());
  // The first object's 32 bytes hold a full id and the second's 5 do not. The error text is
  // missing_object_id(5), which carries the short length.
  genesis.value.objects.push_back(sample_object(std::vector<uint8_t>(5, 1)));
  auto status = check_transaction_for_wire(sample_transaction({genesis}));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), types::missing_object_id(5));
}

TEST(CheckTransactionForWire, EverySampleKindPasses) {
  for (const auto& kind : sample_kinds()) {
    // Each kind's name is attached to a failure so the failing sample is reported.
    EXPECT_TRUE(check_transaction_for_wire(sample_transaction(kind)).ok()) << kind.name();
  }
}

}  // namespace
}  // namespace vorn::convert
