/*
 * Checks the complete TransactionData record: a version tag, the kind's tag and payload, the
 * sender, and a ULEB128-counted list of gas object references. Each test builds transactions from
 * the sample_kinds.h samples or by hand, writes them, and compares the bytes with hand-assembled
 * bytes or fixed sizes. It then reads them back and checks digest, equality and the reader's error
 * messages. A kind's tag is its position in the kind table, so kKindNames and the sizes and
 * payload maps are keyed by that same index.
 */
#include <gtest/gtest.h>

#include <map>

#include "crypto/hash.h"
#include "sample_kinds.h"
#include "types/transaction.h"

namespace vorn::types {
namespace {

using namespace testing;

// The 140-byte example: ReportChallenge of 0x11.., sender 0x22.., one gas reference
// (id 0x33.., version 5, digest 0x44..).
TransactionData report_challenge_example() {
  // ObjectID and VornAddress are written bare, while the ObjectDigest in the gas reference takes a
  // 0x20 length byte.
  return TransactionData::v1({kind::ReportChallenge{filled<ObjectID>(0x11)}}, filled<VornAddress>(0x22),
                             {ObjectRef{filled<ObjectID>(0x33), Version{5}, filled<ObjectDigest>(0x44)}});
}

TEST(TransactionData, ExampleBytesAndDigest) {
  auto tx = report_challenge_example();
  auto bytes = to_bcs(tx);
  // Byte 0 is the TransactionData version tag 0 and byte 1 is the kind tag 0x1c (28,
  // ReportChallenge). They are followed by the kind's id, the sender, the gas count 1 and the
  // 73-byte reference.
  auto expected = cat({{0x00, 0x1c},
                       rep(0x11, 32),
                       rep(0x22, 32),
                       {0x01},
                       rep(0x33, 32),
                       {0x05, 0, 0, 0, 0, 0, 0, 0},
                       {0x20},
                       rep(0x44, 32)});
  // 2 + 32 + 32 + 1 + 73 = 140.
  ASSERT_EQ(bytes.size(), 140u);
  EXPECT_EQ(hex(bytes), hex(expected));
  // try_to_bcs gives the same bytes as to_bcs for this value.
  EXPECT_EQ(*try_to_bcs(tx), bytes);
  EXPECT_EQ(*from_bcs<TransactionData>(bytes), tx);
  // Blake2b-256 of "TransactionData::" and the 140 bytes, as computed by Python's hashlib.
  const auto digest = tx.digest();
  EXPECT_EQ(hex(std::vector<uint8_t>(digest.bytes.begin(), digest.bytes.end())),
            "cce9df0f87ae5cc5c197baa3fae7ad5a70354e2d6a18c51f2fb9c1aa88ac82cb");
  std::vector<uint8_t> tagged =
      cat({std::vector<uint8_t>{'T', 'r', 'a', 'n', 's', 'a', 'c', 't', 'i', 'o', 'n', 'D', 'a', 't', 'a', ':', ':'},
           bytes});
  // The 17-byte ASCII prefix plus the 140 bytes make the 157 bytes that are hashed.
  EXPECT_EQ(tagged.size(), 157u);
  EXPECT_EQ(tx.digest().bytes, crypto::blake2b256(tagged));
  // gas() returns the V1 record's gas_payment list.
  EXPECT_EQ(tx.gas(), tx.v1().gas_payment);
}

// Names in the order of the kind table; a kind's tag is its position here.
constexpr const char* kKindNames[] = {"GenesisTransaction",
                                      "ConsensusCommitPrologueV1",
                                      "ChangeEpoch",
                                      "AddValidator",
                                      "RemoveValidator",
                                      "ReportValidator",
                                      "UndoReportValidator",
                                      "UpdateValidatorMetadata",
                                      "SetCommissionRate",
                                      "TransferCoin",
                                      "PayCoins",
                                      "TransferObjects",
                                      "AddStake",
                                      "WithdrawStake",
                                      "CommitModel",
                                      "RevealModel",
                                      "CommitModelUpdate",
                                      "RevealModelUpdate",
                                      "AddStakeToModel",
                                      "SetModelCommissionRate",
                                      "DeactivateModel",
                                      "ReportModel",
                                      "UndoReportModel",
                                      "SubmitData",
                                      "ClaimRewards",
                                      "ReportSubmission",
                                      "UndoReportSubmission",
                                      "InitiateChallenge",
                                      "ReportChallenge",
                                      "UndoReportChallenge",
                                      "ClaimChallengeBond"};

TEST(TransactionKind, EveryKindWritesReadsAndWritesAgain) {
  auto kinds = sample_kinds();
  ASSERT_EQ(kinds.size(), 31u);
  // Sizes of a TransactionData with one gas reference, where fixed.
  const std::map<uint32_t, size_t> sizes = {
      {1, 108 + 99}, {4, 108 + 1 + 96}, {5, 140},  {6, 140},  {8, 116},  {9, 222},  {13, 181},
      {14, 262},     {16, 206},         {19, 148}, {20, 140}, {21, 140}, {22, 140}, {24, 140},
      {26, 140},     {27, 213},         {28, 140}, {29, 140}, {30, 140}, {25, 173}, {2, 108 + 36},
  };
  for (uint32_t i = 0; i < kinds.size(); ++i) {
    const auto& k = kinds[i];
    // The kind's tag and name must both match its index in kKindNames.
    EXPECT_EQ(k.tag(), i);
    EXPECT_EQ(k.name(), kKindNames[i]);
    auto tx = TransactionData::v1(k, filled<VornAddress>(0xee), {sample_ref(0xf0, 77)});
    auto bytes = to_bcs(tx);
    // 108 is the smallest size: 2 tag bytes, a 32-byte sender, 1 count byte and the 73-byte gas
    // reference. Each entry in sizes is 108 plus that kind's payload, for example 140 for a single
    // 32-byte id.
    ASSERT_GE(bytes.size(), 108u);
    EXPECT_EQ(bytes[0], 0x00);
    // Every tag is below 128, so it fits in one ULEB128 byte and byte 1 equals the index.
    EXPECT_EQ(bytes[1], i) << kKindNames[i];
    // The sender and the gas reference close every transaction.
    EXPECT_EQ(hex({bytes.end() - 106, bytes.end()}), hex(cat({rep(0xee, 32), {0x01}, to_bcs(sample_ref(0xf0, 77))})));
    // Kinds absent from the sizes map are checked only for tag, tail and round trip.
    if (auto it = sizes.find(i); it != sizes.end()) {
      EXPECT_EQ(bytes.size(), it->second) << kKindNames[i];
    }
    auto back = from_bcs<TransactionData>(bytes);
    ASSERT_TRUE(back.ok()) << kKindNames[i] << ": " << back.error().message();
    EXPECT_EQ(*back, tx) << kKindNames[i];
    // Writing the read value again must give the same bytes, so no field is dropped or normalised
    // along the way.
    EXPECT_EQ(to_bcs(*back), bytes) << kKindNames[i];
    EXPECT_EQ(back->digest(), tx.digest());
    // The kind alone is the tag and its payload.
    EXPECT_EQ(to_bcs(k), std::vector<uint8_t>(bytes.begin() + 1, bytes.end() - 106));
  }
}

// An object reference written out by hand: id, version (u64 little-endian), 0x20 and the digest.
std::vector<uint8_t> ref_bytes(uint8_t b, uint64_t version = 5) {
  // The digest is filled with b + 1 taken modulo 256 by the cast, so it never repeats the id byte.
  return cat({rep(b, 32), le64(version), {0x20}, rep(static_cast<uint8_t>(b + 1), 32)});
}

// The payload of every kind that carries fields of its own, byte by byte in the order of
// its fields (the kinds of sample_kinds()).
TEST(TransactionKind, FieldsOfTheirOwnInDeclaredOrder) {
  auto kinds = sample_kinds();
  // Tag 10 (PayCoins) is a count of 2 and two coin references, the second with version 9. Then
  // comes option tag 01 with a count of 2 and the amounts 10 and 20, and finally a count of 2 and
  // two 32-byte entries.
  const std::map<uint32_t, std::vector<uint8_t>> payloads = {
      {5, rep(0x51, 32)},
      {6, rep(0x52, 32)},
      {8, le64(250)},
      {9, cat({ref_bytes(0x61), {0x01}, le64(1000000000), rep(0x62, 32)})},
      {10, cat({{0x02},
                ref_bytes(0x63),
                ref_bytes(0x64, 9),
                {0x01, 0x02},
                le64(10),
                le64(20),
                {0x02},
                rep(0x65, 32),
                rep(0x66, 32)})},
      {11, cat({{0x01}, ref_bytes(0x67), rep(0x68, 32)})},
      {12, cat({rep(0x69, 32), ref_bytes(0x6a), {0x00}})},
      {13, ref_bytes(0x6b)},
      {18, cat({rep(0x78, 32), ref_bytes(0x79), {0x01}, le64(42)})},
      {19, cat({rep(0x7a, 32), le64(300)})},
      {20, rep(0x7b, 32)},
      {21, rep(0x7c, 32)},
      {22, rep(0x7d, 32)},
      {25, cat({rep(0x86, 32), {0x01}, rep(0x87, 32)})},
      {26, rep(0x88, 32)},
      {28, rep(0x8b, 32)},
      {29, rep(0x8c, 32)},
      {30, rep(0x8d, 32)},
  };
  for (const auto& [tag, payload] : payloads) {
    // Each payload follows its one-byte tag, since every tag is below 128.
    EXPECT_EQ(hex(to_bcs(kinds[tag])), hex(cat({{static_cast<uint8_t>(tag)}, payload}))) << kKindNames[tag];
  }
  // Absent options: a pay without amounts, a report without a challenger.
  EXPECT_EQ(hex(to_bcs(TransactionKind{kind::PayCoins{{}, std::nullopt, {}}})), "0a000000");
  // 0x19 is tag 25, and the absent challenger is one zero byte.
  EXPECT_EQ(hex(to_bcs(TransactionKind{kind::ReportSubmission{filled<ObjectID>(3), std::nullopt}})),
            hex(cat({{0x19}, rep(3, 32), {0x00}})));
  // A kind that carries a record is its tag and the record's bytes, nothing more.
  const auto& commit = std::get<kind::CommitModel>(kinds[14].value).value;
  // 0x0e is tag 14.
  EXPECT_EQ(to_bcs(kinds[14]), cat({{0x0e}, to_bcs(commit)}));
  const auto& challenge = std::get<kind::InitiateChallenge>(kinds[27].value).value;
  // 0x1b is tag 27: the 32-byte id followed by a reference written out by hand.
  EXPECT_EQ(hex(to_bcs(kinds[27])), hex(cat({{0x1b}, rep(0x89, 32), ref_bytes(0x8a)})));
  EXPECT_EQ(to_bcs(kinds[27]), cat({{0x1b}, to_bcs(challenge)}));
}

TEST(TransactionKind, TransferCoinSizesAndAmountOption) {
  auto with = TransactionData::v1({kind::TransferCoin{sample_ref(1), 5, filled<VornAddress>(2)}},
                                  filled<VornAddress>(3), {sample_ref(4)});
  auto without = TransactionData::v1({kind::TransferCoin{sample_ref(1), std::nullopt, filled<VornAddress>(2)}},
                                     filled<VornAddress>(3), {sample_ref(4)});
  // With the amount the size is 108 + 73 for the coin reference + 9 for the option tag and its u64
  // + 32 for the recipient = 222; without it, the size drops by 8 to 214.
  EXPECT_EQ(to_bcs(with).size(), 222u);
  auto bytes = to_bcs(without);
  ASSERT_EQ(bytes.size(), 214u);
  // The option tag follows the two tag bytes and the 73-byte coin reference.
  const size_t option_at = 2 + 73;
  EXPECT_EQ(bytes[option_at], 0x00);
  EXPECT_EQ(hex({bytes.begin() + option_at + 1, bytes.begin() + option_at + 33}), hex(rep(2, 32)));
  bytes[option_at] = 0x02;
  // An option tag other than 0 or 1 is rejected.
  EXPECT_EQ(from_bcs<TransactionData>(bytes).error().message(), "expected option type");
}

TEST(TransactionData, GasListsOfAnyLength) {
  for (size_t n : {0, 1, 3}) {
    std::vector<ObjectRef> gas;
    for (size_t i = 0; i < n; ++i) gas.push_back(sample_ref(static_cast<uint8_t>(i)));
    auto tx = TransactionData::v1({kind::DeactivateModel{filled<ObjectID>(9)}}, filled<VornAddress>(1), gas);
    auto bytes = to_bcs(tx);
    // Two tag bytes, the 32-byte id of DeactivateModel, the 32-byte sender and one count byte make
    // 67, plus 73 per reference; for these small n the count is the single byte at index 66.
    EXPECT_EQ(bytes.size(), 67 + n * 73);
    EXPECT_EQ(bytes[66], n);
    EXPECT_EQ(*from_bcs<TransactionData>(bytes), tx);
    EXPECT_EQ(tx.gas().size(), n);
  }
}

TEST(TransactionData, ReaderErrors) {
  const auto good = to_bcs(report_challenge_example());
  // Copies the good bytes and replaces drop bytes starting at index at with replacement, which
  // allows both substitution and the insertion of longer encodings.
  auto with = [&](size_t at, std::vector<uint8_t> replacement, size_t drop = 1) {
    auto b = good;
    b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + drop));
    b.insert(b.begin() + static_cast<long>(at), replacement.begin(), replacement.end());
    return b;
  };
  // Skips the version and kind tags, the kind's 32-byte id and the sender.
  const size_t gas_count_at = 2 + 32 + 32;
  // After the count byte, the reference's id and its u64 version come before the digest's length
  // byte.
  const size_t digest_len_at = gas_count_at + 1 + 32 + 8;
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {with(1, {0x1f}), "invalid value: integer `31`, expected variant index 0 <= i < 31"},
      {with(1, {0xff, 0x01}), "invalid value: integer `255`, expected variant index 0 <= i < 31"},
      {with(0, {0x01}), "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {with(0, {0x01, 0xff}, 2), "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {with(1, {0x80, 0x00}), "ULEB128 encoding was not minimal in size"},
      {with(1, {0x80, 0x80, 0x80, 0x80, 0x10}), "ULEB128-encoded integer did not fit in the target size"},
      {with(gas_count_at, {0x80, 0x80, 0x80, 0x80, 0x08}), "exceeded max sequence length: 2147483648"},
      {with(gas_count_at, {0xff, 0xff, 0xff, 0xff, 0x07}), "unexpected end of input"},
      {with(digest_len_at, {0x1f}), "invalid length 31, expected an byte array of size 32"},
      {{good.begin(), good.end() - 1}, "unexpected end of input"},
      {{good.begin(), good.begin() + 1}, "unexpected end of input"},
      {{}, "unexpected end of input"},
      {cat({good, {0x00}}), "remaining input"},
  };
  // 80 00 is a non-minimal 0, and 80 80 80 80 10 is 2^32, too large for the u32 tag. 80 80 80 80
  // 08 is 2^31, over the sequence-length limit, while ff ff ff ff 07 is 2^31 - 1, which passes as
  // a count but then runs out of input. Replacing both leading bytes with 01 ff still reports the
  // version tag, so that tag is checked before the kind tag.
  for (const auto& c : cases) {
    auto r = from_bcs<TransactionData>(c.bytes);
    ASSERT_FALSE(r.ok()) << hex(c.bytes);
    EXPECT_EQ(r.error().message(), c.error) << hex(c.bytes);
  }
  // Tag 30 is the last kind.
  auto last = with(1, {0x1e});
  // ClaimChallengeBond carries one 32-byte id, like ReportChallenge, so changing only the tag
  // still gives a valid transaction.
  EXPECT_EQ(from_bcs<TransactionData>(last)->kind().name(), "ClaimChallengeBond");
}

TEST(TransactionData, EmbeddedReadStopsAfterTheValue) {
  auto bytes = cat({to_bcs(report_challenge_example()), {0xaa}});
  EXPECT_EQ(from_bcs<TransactionData>(bytes).error().message(), "remaining input");
  Reader r(bytes);
  // read consumes exactly one value and leaves the trailing byte, whereas from_bcs rejects any
  // remaining input.
  auto tx = read<TransactionData>(r);
  ASSERT_TRUE(tx.ok());
  EXPECT_EQ(*tx, report_challenge_example());
  EXPECT_EQ(r.position(), 140u);
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(TransactionData, NestedPartsReportTheirOwnErrors) {
  auto kinds = sample_kinds();
  // No gas references are given, so offsets depend only on the kind.
  auto bytes_of = [&](uint32_t tag) { return to_bcs(TransactionData::v1(kinds[tag], filled<VornAddress>(1), {})); };
  // SubmitData: the manifest tag follows the 32-byte target id and the 33-byte commitment.
  auto submit = bytes_of(23);
  // Offset 2 skips the version and kind tags.
  ASSERT_EQ(submit[2 + 65], 0x00);
  submit[2 + 65] = 0x01;
  EXPECT_EQ(from_bcs<TransactionData>(submit).error().message(),
            "invalid value: integer `1`, expected variant index 0 <= i < 1");
  // RevealModel: the embedding's dtype sits right after the manifest.
  auto reveal = bytes_of(15);
  // Skips the tags, the 32-byte model id and the manifest, whose size is taken from the sample
  // itself.
  const size_t dtype_at = 2 + 32 + to_bcs(sample_weights_manifest()).size();
  ASSERT_EQ(reveal[dtype_at], 0x00);
  reveal[dtype_at] = 0x03;
  // An unsupported dtype inside the embedding surfaces with the tensor reader's own message.
  EXPECT_EQ(from_bcs<TransactionData>(reveal).error().message(), "Unsupported VornTensor dtype: 3");
  // Genesis: an object with an unknown type.
  auto genesis = bytes_of(0);
  ASSERT_EQ(genesis[3], 0x01);  // object count 2, then the first object's type (Coin)
  // 7 lies outside the five object type variants, and the nested object reader's error reaches the
  // caller with this same message.
  genesis[3] = 0x07;
  EXPECT_EQ(from_bcs<TransactionData>(genesis).error().message(),
            "invalid value: integer `7`, expected variant index 0 <= i < 5");
}

TEST(TransactionData, CopiesAreIndependentButShareGenesisObjects) {
  auto genesis = TransactionData::v1(sample_kinds()[0], filled<VornAddress>(1), {sample_ref(2)});
  TransactionData copy = genesis;
  EXPECT_EQ(copy, genesis);
  const auto& a = std::get<kind::GenesisTransaction>(genesis.kind().value).value.objects;
  const auto& b = std::get<kind::GenesisTransaction>(copy.kind().value).value.objects;
  // same_record shows that the copy shares the genesis objects' records instead of duplicating
  // them.
  EXPECT_TRUE(a[0].same_record(b[0]));
  // Clearing the copy's gas list leaves the original's list at one entry, so the gas list is not
  // shared.
  std::get<transaction_data::V1>(copy.value).value.gas_payment.clear();
  EXPECT_EQ(genesis.gas().size(), 1u);
}

}  // namespace
}  // namespace vorn::types
