/*
 * Pins the byte layout of the transaction argument records. Fields are written in declared order,
 * and 32-byte object ids are written bare while commitment and digest types get a 0x20 length
 * byte. A u64 is written little-endian, an option as a 0 or 1 tag, and a byte vector with a
 * ULEB128 length. Expected bytes are built from the test_bytes.h helpers or the sample_kinds.h
 * samples, and most records are also read back and compared for equality.
 */
#include "types/transaction_args.h"

#include <gtest/gtest.h>

#include "sample_kinds.h"

namespace vorn::types {
namespace {

using namespace testing;

TEST(TransactionArgs, FixedSizes) {
  CommitModelArgs commit{
      filled<ObjectID>(1), filled<ModelWeightsUrlCommitment>(2), filled<ModelWeightsCommitment>(3), 4, 5, 6,
      filled<ObjectID>(7)};
  auto c = to_bcs(commit);
  // 154 is 32 for the id, 33 each for the two prefixed commitments, 24 for the three u64 and 32
  // for the final id.
  EXPECT_EQ(c.size(), 154u);
  EXPECT_EQ(hex(c),
            hex(cat({rep(1, 32), {0x20}, rep(2, 32), {0x20}, rep(3, 32), le64(4), le64(5), le64(6), rep(7, 32)})));
  EXPECT_EQ(*from_bcs<CommitModelArgs>(c), commit);

  CommitModelUpdateArgs update{filled<ObjectID>(1), filled<ModelWeightsUrlCommitment>(2),
                               filled<ModelWeightsCommitment>(3)};
  // 98 is the id plus the two 33-byte commitments, the same as the first 98 bytes of the
  // CommitModelArgs layout.
  EXPECT_EQ(to_bcs(update).size(), 98u);
  // A record of one object id is just that id's 32 bytes, with no prefix.
  EXPECT_EQ(to_bcs(ClaimRewardsArgs{filled<ObjectID>(8)}), rep(8, 32));

  InitiateChallengeArgs challenge{filled<ObjectID>(9), sample_ref(0x10)};
  auto ch = to_bcs(challenge);
  // 105 is the 32-byte id followed by a 73-byte object reference: a 32-byte id, an 8-byte version
  // and a 33-byte prefixed digest.
  ASSERT_EQ(ch.size(), 105u);
  EXPECT_EQ(std::vector<uint8_t>(ch.end() - 73, ch.end()), to_bcs(sample_ref(0x10)));
  EXPECT_EQ(*from_bcs<InitiateChallengeArgs>(ch), challenge);
}

TEST(TransactionArgs, ConsensusCommitPrologueOptionalIndex) {
  ConsensusCommitPrologueV1 p{
      1, 2, std::nullopt, 3, filled<ConsensusCommitDigest>(4), filled<AdditionalConsensusStateDigest>(5)};
  auto without = to_bcs(p);
  // 91 is two u64, a one-byte absent option, one u64 and two 33-byte digests; byte 16 is the
  // option tag right after the two u64.
  ASSERT_EQ(without.size(), 91u);
  EXPECT_EQ(without[16], 0x00);
  p.sub_dag_index = 0x0102030405060708;
  auto with = to_bcs(p);
  ASSERT_EQ(with.size(), 99u);
  EXPECT_EQ(with[16], 0x01);
  // When present, the option adds its tag 1 and eight little-endian bytes, so the size grows by 8
  // to 99.
  EXPECT_EQ(std::vector<uint8_t>(with.begin() + 17, with.begin() + 25), le64(0x0102030405060708));
  EXPECT_EQ(*from_bcs<ConsensusCommitPrologueV1>(with), p);
}

TEST(TransactionArgs, ChangeEpochRandomness) {
  ChangeEpoch e{1, 2, ProtocolVersion{3}, 4, {}};
  auto b = to_bcs(e);
  // The four u64 fill 32 bytes, and the empty randomness vector costs one length byte of 0.
  ASSERT_EQ(b.size(), 33u);
  EXPECT_EQ(b.back(), 0x00);
  EXPECT_EQ(hex(b), hex(cat({le64(1), le64(2), le64(3), le64(4), {0}})));
  e.epoch_randomness = rep(0xab, 200);
  b = to_bcs(e);
  // 200 is at least 128, so its ULEB128 length takes two bytes.
  EXPECT_EQ(b.size(), 32u + 2 + 200);
  EXPECT_EQ(*from_bcs<ChangeEpoch>(b), e);
}

TEST(TransactionArgs, ValidatorRecords) {
  UpdateValidatorMetadataArgs only_pop;
  // next_epoch_proof_of_possession is the last of eight optional fields. Its expected bytes are
  // seven zero tags, then tag 1, length 2 and the two bytes, while a fully absent record is eight
  // zeros.
  only_pop.next_epoch_proof_of_possession = std::vector<uint8_t>{0xde, 0xad};
  // The bytes grouped by field.
  // clang-format off
  EXPECT_EQ(hex(to_bcs(only_pop)), "00000000000000" "01" "02" "dead");
  // clang-format on
  EXPECT_EQ(hex(to_bcs(UpdateValidatorMetadataArgs{})), "0000000000000000");
  // Reading the bytes back restores which option was set.
  EXPECT_EQ(*from_bcs<UpdateValidatorMetadataArgs>(to_bcs(only_pop)), only_pop);

  AddValidatorArgs empty;
  // Eight empty byte vectors, each written as a zero length.
  EXPECT_EQ(to_bcs(empty), rep(0, 8));
  EXPECT_EQ(*from_bcs<AddValidatorArgs>(rep(0, 8)), empty);
  // The proof of possession is the fourth sequence.
  AddValidatorArgs pop_only;
  // Only the fourth vector is set, so three zero lengths come before 01 99 and four come after.
  pop_only.proof_of_possession = {0x99};
  // The bytes grouped by field.
  // clang-format off
  EXPECT_EQ(hex(to_bcs(pop_only)), "000000" "0199" "00000000");
  // clang-format on

  EXPECT_EQ(hex(to_bcs(RemoveValidatorArgs{{1, 2, 3}})), "03010203");
}

// Every field distinct, so a swapped pair of fields shows in the bytes.
TEST(TransactionArgs, FieldOrderByteForByte) {
  // Each vector holds distinct bytes and the second holds two, so a swapped field or a wrong
  // length would change the hex.
  AddValidatorArgs add{{0xa1}, {0xa2, 0xa2}, {0xa3}, {0xa4}, {0xa5}, {0xa6}, {0xa7}, {0xa8}};
  // The bytes grouped by field.
  // clang-format off
  EXPECT_EQ(hex(to_bcs(add)), "01a1" "02a2a2" "01a3" "01a4" "01a5" "01a6" "01a7" "01a8");
  // clang-format on
  EXPECT_EQ(*from_bcs<AddValidatorArgs>(to_bcs(add)), add);

  // The third option is present but empty and writes 01 00, which differs from an absent option's
  // single 00.
  UpdateValidatorMetadataArgs update{
      std::vector<uint8_t>{0xb1}, std::nullopt, std::vector<uint8_t>{},     std::vector<uint8_t>{0xb4},
      std::vector<uint8_t>{0xb5}, std::nullopt, std::vector<uint8_t>{0xb7}, std::vector<uint8_t>{0xb8}};
  // The bytes grouped by field.
  // clang-format off
  EXPECT_EQ(hex(to_bcs(update)), "0101b1" "00" "0100" "0101b4" "0101b5" "00" "0101b7" "0101b8");
  // clang-format on
  EXPECT_EQ(*from_bcs<UpdateValidatorMetadataArgs>(to_bcs(update)), update);

  ConsensusCommitPrologueV1 prologue{
      1, 2, 9, 3, filled<ConsensusCommitDigest>(4), filled<AdditionalConsensusStateDigest>(5)};
  // The present sub_dag_index adds tag 01 and its eight bytes between the second and third u64.
  EXPECT_EQ(hex(to_bcs(prologue)),
            hex(cat({le64(1), le64(2), {0x01}, le64(9), le64(3), {0x20}, rep(4, 32), {0x20}, rep(5, 32)})));

  ChangeEpoch change{1, 2, ProtocolVersion{3}, 4, {0xc1, 0xc2}};
  // The randomness vector comes last, behind its length byte 02.
  EXPECT_EQ(hex(to_bcs(change)), hex(cat({le64(1), le64(2), le64(3), le64(4), {0x02, 0xc1, 0xc2}})));

  CommitModelUpdateArgs commit_update{filled<ObjectID>(1), filled<ModelWeightsUrlCommitment>(2),
                                      filled<ModelWeightsCommitment>(3)};
  EXPECT_EQ(hex(to_bcs(commit_update)), hex(cat({rep(1, 32), {0x20}, rep(2, 32), {0x20}, rep(3, 32)})));
  EXPECT_EQ(*from_bcs<CommitModelUpdateArgs>(to_bcs(commit_update)), commit_update);

  // Reveal records: the model id, the manifest, the embedding.
  RevealModelArgs reveal{filled<ObjectID>(6), sample_weights_manifest(), sample_embedding()};
  // No tag or prefix surrounds the three parts; each is laid out as its own serialization.
  EXPECT_EQ(to_bcs(reveal), cat({rep(6, 32), to_bcs(sample_weights_manifest()), to_bcs(sample_embedding())}));
  RevealModelUpdateArgs reveal_update{reveal.model_id, reveal.weights_manifest, reveal.embedding};
  // RevealModelUpdateArgs writes the same fields in the same order, so the two records share their
  // bytes and either can be read from the other's.
  EXPECT_EQ(to_bcs(reveal_update), to_bcs(reveal));
  EXPECT_EQ(*from_bcs<RevealModelUpdateArgs>(to_bcs(reveal)), reveal_update);

  // Genesis: the object count, then each object.
  const auto kinds = sample_kinds();
  const auto& genesis = std::get<kind::GenesisTransaction>(kinds[0].value).value;
  ASSERT_EQ(genesis.objects.size(), 2u);
  // The count 2 is below 128, so it takes one ULEB128 byte.
  EXPECT_EQ(to_bcs(genesis), cat({{0x02}, to_bcs(genesis.objects[0]), to_bcs(genesis.objects[1])}));
}

TEST(TransactionArgs, SubmitDataLayout) {
  auto kinds = sample_kinds();
  // Sample index 23 is the SubmitData kind.
  const auto& args = std::get<kind::SubmitData>(kinds[23].value).value;
  auto b = to_bcs(args);
  const auto manifest = to_bcs(args.data_manifest);
  EXPECT_EQ(b[65], 0x00);  // manifest version tag right after the 33 bytes of the commitment
  // The layout is an id, a prefixed commitment, the manifest, an id, the embedding, a fixed
  // one-value tensor record shaped like the 0.5 scalar example, and then the bond coin.
  EXPECT_EQ(hex(b), hex(cat({rep(0x81, 32),
                             {0x20},
                             rep(0x82, 32),
                             manifest,
                             rep(0x83, 32),
                             to_bcs(args.embedding),
                             unhex("00040000003e010100000000000000"),
                             to_bcs(args.bond_coin)})));
  EXPECT_EQ(*from_bcs<SubmitDataArgs>(b), args);
  // The manifest enum has a single variant, so tag 1 is rejected with the range 0 <= i < 1.
  b[65] = 0x01;
  EXPECT_EQ(from_bcs<SubmitDataArgs>(b).error().message(),
            "invalid value: integer `1`, expected variant index 0 <= i < 1");
}

}  // namespace
}  // namespace vorn::types
