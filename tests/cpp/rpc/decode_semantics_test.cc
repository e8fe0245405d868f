// What decoded replies hold: presence, merging, oneofs, open enums, packing, maps.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/decode.h"
#include "rpc/map_order.h"
#include "vorn/rpc/checkpoint.pb.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/system_state.pb.h"
#include "vorn/rpc/transaction.pb.h"
#include "wire_bytes.h"

namespace vorn::rpc {
namespace {

using testing::bytes;
using testing::f32;
using testing::key;
using testing::lf;
using testing::vf;

// Decodes data as M and fails the test with the decode message if it is refused; it then returns a
// default M so the caller's checks still run.
template <class M>
M decoded(const std::string& data) {
  auto result = decode<M>(data);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
  return result.ok() ? std::move(result).value() : M{};
}

TEST(DecodeSemantics, PresenceOfScalars) {
  EXPECT_FALSE(decoded<GetBalanceResponse>("").has_balance());
  // 0x08 0x00 is field 1 as a varint zero, and an explicit zero still makes balance present.
  const auto zero = decoded<GetBalanceResponse>(bytes({0x08, 0x00}));
  EXPECT_TRUE(zero.has_balance());
  EXPECT_EQ(zero.balance(), 0u);
  // The last occurrence wins.
  EXPECT_EQ(decoded<GetBalanceResponse>(vf(1, 5) + vf(1, 7)).balance(), 7u);

  EXPECT_FALSE(decoded<ExecutionStatus>("").has_success());
  const auto failed = decoded<ExecutionStatus>(vf(1, 0));
  EXPECT_TRUE(failed.has_success());
  EXPECT_FALSE(failed.success());

  EXPECT_FALSE(decoded<CheckpointSummary>("").has_previous_digest());
  // An empty value at field 6 still sets previous_digest's presence, and likewise for
  // next_page_token below.
  EXPECT_TRUE(decoded<CheckpointSummary>(lf(6, "")).has_previous_digest());

  EXPECT_FALSE(decoded<ListOwnedObjectsResponse>("").has_next_page_token());
  EXPECT_TRUE(decoded<ListOwnedObjectsResponse>(lf(2, "")).has_next_page_token());
}

TEST(DecodeSemantics, UnknownAndUnusedFieldNumbersAreSkipped) {
  // Fields 90 to 94 use every wire type, including a 64-bit value and bytes that are no valid
  // UTF-8. All are skipped before and after the balance, which still decodes as 3.
  const std::string unknown = vf(90, 1) + key(91, 1) + std::string(8, '\x07') + lf(92, "xyz") + f32(93, 0xFFFFFFFF) +
                              lf(94, bytes({0xFF, 0xFE}));
  EXPECT_EQ(decoded<GetBalanceResponse>(unknown + vf(1, 3) + unknown).balance(), 3u);

  // Field 8 is skipped whether it comes length-delimited or as a varint, and the digest beside it
  // is kept.
  const auto executed = decoded<ExecutedTransaction>(lf(1, "d") + lf(8, "ignored") + vf(8, 1));
  EXPECT_EQ(executed.digest(), "d");

  // Varint, bytes and 32-bit values at fields 8 to 10 are all skipped, and epoch at field 1 still
  // decodes as 4.
  const auto state = decoded<SystemState>(vf(8, 1) + lf(9, "x") + f32(10, 0) + vf(1, 4));
  EXPECT_EQ(state.epoch(), 4u);
  // A value at field 29 does not set target_models_per_target.
  EXPECT_FALSE(decoded<SystemParameters>(vf(29, 5)).has_target_models_per_target());

  const auto end_of_epoch = decoded<EndOfEpochData>(vf(2, 1) + lf(3, "") + vf(4, 9));
  EXPECT_EQ(end_of_epoch.next_epoch_protocol_version(), 9u);

  // Field 27 of TransactionKind is no member.
  EXPECT_EQ(decoded<TransactionKind>(lf(27, "")).kind_case(), TransactionKind::KIND_NOT_SET);
  EXPECT_EQ(decoded<TransactionKind>(vf(27, 1)).kind_case(), TransactionKind::KIND_NOT_SET);
  // The neighbouring numbers 26 and 28 do select members, even with empty bodies.
  EXPECT_EQ(decoded<TransactionKind>(lf(26, "")).kind_case(), TransactionKind::kInitiateChallenge);
  EXPECT_EQ(decoded<TransactionKind>(lf(28, "")).kind_case(), TransactionKind::kReportSubmission);
}

TEST(DecodeSemantics, OneofsKeepTheLastMember) {
  // Field 3 then field 4: the later member wins, so the oneof holds reason and object_id is no
  // longer set.
  const auto reason = decoded<ExecutionError>(lf(3, "0x1") + lf(4, "why"));
  EXPECT_EQ(reason.error_details_case(), ExecutionError::kReason);
  EXPECT_EQ(reason.reason(), "why");
  EXPECT_FALSE(reason.has_object_id());
  const auto object = decoded<ExecutionError>(lf(4, "why") + lf(3, "0x1"));
  EXPECT_EQ(object.error_details_case(), ExecutionError::kObjectId);
  EXPECT_EQ(object.object_id(), "0x1");
  EXPECT_EQ(decoded<ExecutionError>(lf(4, "a") + lf(4, "b")).reason(), "b");

  // Another member replaces the current one by a fresh message; the same
  // member merges.
  const auto replaced = decoded<TransactionKind>(lf(10, vf(2, 5)) + lf(11, vf(2, 1)));
  EXPECT_EQ(replaced.kind_case(), TransactionKind::kPayCoins);
  // Both pieces land in one TransferCoin: amount 5 from the first and recipient "r" from the
  // second.
  const auto merged = decoded<TransactionKind>(lf(10, vf(2, 5)) + lf(10, lf(3, "r")));
  ASSERT_EQ(merged.kind_case(), TransactionKind::kTransferCoin);
  EXPECT_EQ(merged.transfer_coin().amount(), 5u);
  EXPECT_EQ(merged.transfer_coin().recipient(), "r");
}

TEST(DecodeSemantics, EnumsAreOpenAndNarrowIntegersTakeTheLow32Bits) {
  // Kinds 17 and 57 keep their numbers whether or not they are declared; the enum is open.
  for (int kind : {0, 17, 57}) {
    EXPECT_EQ(static_cast<int>(decoded<ExecutionError>(vf(2, kind)).kind()), kind);
  }
  EXPECT_EQ(static_cast<int>(decoded<Owner>(vf(1, 7)).kind()), 7);
  // -1 sign-extended to ten bytes.
  EXPECT_EQ(static_cast<int>(decoded<Owner>(vf(1, ~0ull)).kind()), -1);
  // 2^32 + 5 keeps only its low 32 bits, which equal 5.
  EXPECT_EQ(decoded<MultisigCommittee>(vf(2, (1ull << 32) + 5)).threshold(), 5u);
}

TEST(DecodeSemantics, RepeatedMessagesMergeAndNumbersArePackedOrNot) {
  // Two occurrences of field 3 merge into one network_metadata, keeping the hostname from the
  // first and the consensus address from the second.
  const auto member = decoded<ValidatorCommitteeMember>(lf(3, lf(2, "host")) + lf(3, lf(1, "/ip4/1.2.3.4")));
  EXPECT_EQ(member.network_metadata().hostname(), "host");
  EXPECT_EQ(member.network_metadata().consensus_address(), "/ip4/1.2.3.4");

  const std::vector<std::uint32_t> bitmap = {0, 2, 5};
  // Packed, unpacked and mixed encodings, an empty packed run included, all give the same bitmap
  // 0, 2, 5 in arrival order.
  for (const std::string& data : {lf(3, bytes({0, 2, 5})), vf(3, 0) + vf(3, 2) + vf(3, 5),
                                  vf(3, 0) + lf(3, bytes({2, 5})), lf(3, "") + lf(3, bytes({0, 2})) + vf(3, 5)}) {
    const auto signature = decoded<ValidatorAggregatedSignature>(data);
    EXPECT_EQ(std::vector<std::uint32_t>(signature.bitmap().begin(), signature.bitmap().end()), bitmap);
  }

  const std::vector<float> embedding = {1.0f, -2.0f};
  // IEEE 754 bit patterns of 1.0f and -2.0f.
  const std::uint32_t one = 0x3F800000, minus_two = 0xC0000000;
  // Strips the one-byte key of a fixed32 field 1, leaving the four little-endian value bytes used
  // to build packed runs.
  auto le = [](std::uint32_t bits) { return testing::f32(1, bits).substr(1); };
  for (const std::string& data :
       {lf(2, le(one) + le(minus_two)), f32(2, one) + f32(2, minus_two), lf(2, le(one)) + f32(2, minus_two)}) {
    const auto target = decoded<Target>(data);
    EXPECT_EQ(std::vector<float>(target.embedding().begin(), target.embedding().end()), embedding);
  }

  // 0x10 is field 2 as a varint; 0xAC 0x02 gives 44 + 2 × 128 = 300, so the unpacked amounts read
  // 1 and 300.
  const auto unpacked = decoded<PayCoins>(bytes({0x10, 0x01, 0x10, 0xAC, 0x02}));
  EXPECT_EQ(std::vector<std::uint64_t>(unpacked.amounts().begin(), unpacked.amounts().end()),
            (std::vector<std::uint64_t>{1, 300}));
}

TEST(DecodeSemantics, MapsKeepTheLaterValueAndIterateInKeyOrder) {
  auto entry = [](std::uint32_t field, const std::string& k, const std::string& v) { return lf(field, k + v); };
  const auto registry =
      decoded<ModelRegistry>(entry(1, lf(1, "m"), lf(2, vf(2, 1))) + entry(1, lf(1, "m"), lf(2, vf(2, 2))));
  ASSERT_EQ(registry.active_models().size(), 1u);
  EXPECT_EQ(registry.active_models().at("m").architecture_version(), 2u);

  // An entry with no value holds the value type's default, 0 here; an entry with no key uses the
  // empty key.
  const auto validators = decoded<ValidatorSet>(entry(7, lf(1, "0xa"), ""));
  EXPECT_EQ(validators.at_risk_validators().at("0xa"), 0u);
  const auto config = decoded<ProtocolConfig>(entry(2, "", vf(2, 1)));
  EXPECT_TRUE(config.feature_flags().at(""));

  // Entries arrive with keys 7, 3, 5; entries_in_key_order hands back pointers sorted by key, so
  // epochs and amounts come out ascending.
  const auto pool = decoded<StakingPool>(entry(7, vf(1, 7), lf(2, vf(1, 70))) + entry(7, vf(1, 3), lf(2, vf(1, 30))) +
                                         entry(7, vf(1, 5), lf(2, vf(1, 50))));
  std::vector<std::uint64_t> epochs, amounts;
  for (const auto* e : entries_in_key_order(pool.exchange_rates())) {
    epochs.push_back(e->first);
    amounts.push_back(e->second.vorn_amount());
  }
  EXPECT_EQ(epochs, (std::vector<std::uint64_t>{3, 5, 7}));
  EXPECT_EQ(amounts, (std::vector<std::uint64_t>{30, 50, 70}));

  // Text keys in byte order: upper case before lower case, shorter prefix
  // first, bytes above 0x7F last.
  ProtocolConfig attributes;
  for (const char* k : {"b", "\xC3\xA9", "a", "ab", "B", ""}) (*attributes.mutable_attributes())[k] = k;
  std::vector<std::string> keys;
  for (const auto* e : entries_in_key_order(attributes.attributes())) keys.push_back(e->first);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
}

}  // namespace
}  // namespace vorn::rpc
