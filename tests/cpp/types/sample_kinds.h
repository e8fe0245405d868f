// One populated value of every transaction kind, in tag order, for round-trip tests.
#pragma once

#include <vector>

#include "test_bytes.h"
#include "types/transaction.h"

namespace vorn::types::testing {

// The digest byte is one above the id byte (0xff wraps to 0x00), so a round trip that swaps the id
// and the digest no longer compares equal. The version defaults to 5.
inline ObjectRef sample_ref(uint8_t b, uint64_t version = 5) {
  return ObjectRef{filled<ObjectID>(b), Version{version}, filled<ObjectDigest>(static_cast<uint8_t>(b + 1))};
}

inline Checksum sample_checksum() { return filled<Checksum>(0x5c); }

inline ModelWeightsManifest sample_weights_manifest() {
  return {Manifest::v1(*ManifestUrl::parse("https://weights.example/m/1.bin"), sample_checksum(), 123456),
          filled<DecryptionKey>(0x6b)};
}

// Three float values with shape {3}, so the shape matches the element count.
inline VornTensor sample_embedding() { return *VornTensor::create({0.25f, -1.5f, 3.0f}, {3}); }

// Each kind is filled with distinct byte patterns and mixes present and absent optionals with
// empty and filled vectors, so a round trip that swaps fields or drops an optional changes the
// value.
inline std::vector<TransactionKind> sample_kinds() {
  auto addr = [](uint8_t b) { return filled<VornAddress>(b); };
  auto oid = [](uint8_t b) { return filled<ObjectID>(b); };
  // A coin object whose contents are 1000 encoded by le64, owned by address 0xa0, with a
  // transaction digest of 0x0d bytes.
  Object coin(ObjectData::new_with_id(oid(0x0c), ObjectType::Coin, Version{1}, le64(1000)),
              Owner::address_owner(addr(0xa0)), filled<TransactionDigest>(0x0d));
  // A shared system-state object with nine 0x42 bytes of contents and a default digest, so genesis
  // carries both an owned object and a shared one.
  Object state(ObjectData::new_with_id(oid(0x05), ObjectType::SystemState, Version{1}, rep(0x42, 9)),
               Owner::shared(Version{1}), TransactionDigest{});
  // PayCoins below uses two refs with different versions, and AddStake leaves its last field as
  // nullopt.
  return {
      {kind::GenesisTransaction{{{coin, state}}}},
      {kind::ConsensusCommitPrologueV1{{7, 12, 3, 1700000000000, filled<ConsensusCommitDigest>(0xc1),
                                        filled<AdditionalConsensusStateDigest>(0xc2)}}},
      {kind::ChangeEpoch{{8, 1700000000001, ProtocolVersion{4}, 900, {1, 2, 3}}}},
      {kind::AddValidator{{{1}, {2, 2}, {3, 3, 3}, rep(4, 48), {5}, {6}, {7}, {8}}}},
      {kind::RemoveValidator{{rep(9, 96)}}},
      {kind::ReportValidator{addr(0x51)}},
      {kind::UndoReportValidator{addr(0x52)}},
      {kind::UpdateValidatorMetadata{{std::vector<uint8_t>{1}, std::nullopt, std::vector<uint8_t>{}, std::nullopt,
                                      rep(5, 96), std::nullopt, rep(7, 32), std::nullopt}}},
      {kind::SetCommissionRate{250}},
      {kind::TransferCoin{sample_ref(0x61), 1000000000, addr(0x62)}},
      {kind::PayCoins{
          {sample_ref(0x63), sample_ref(0x64, 9)}, std::vector<uint64_t>{10, 20}, {addr(0x65), addr(0x66)}}},
      {kind::TransferObjects{{sample_ref(0x67)}, addr(0x68)}},
      {kind::AddStake{addr(0x69), sample_ref(0x6a), std::nullopt}},
      {kind::WithdrawStake{sample_ref(0x6b)}},
      {kind::CommitModel{{oid(0x71), filled<ModelWeightsUrlCommitment>(0x72), filled<ModelWeightsCommitment>(0x73), 2,
                          5000000000, 100, oid(0x74)}}},
      {kind::RevealModel{{oid(0x71), sample_weights_manifest(), sample_embedding()}}},
      {kind::CommitModelUpdate{
          {oid(0x75), filled<ModelWeightsUrlCommitment>(0x76), filled<ModelWeightsCommitment>(0x77)}}},
      {kind::RevealModelUpdate{{oid(0x75), sample_weights_manifest(), sample_embedding()}}},
      {kind::AddStakeToModel{oid(0x78), sample_ref(0x79), 42}},
      {kind::SetModelCommissionRate{oid(0x7a), 300}},
      {kind::DeactivateModel{oid(0x7b)}},
      {kind::ReportModel{oid(0x7c)}},
      {kind::UndoReportModel{oid(0x7d)}},
      {kind::SubmitData{
          {oid(0x81), filled<DataCommitment>(0x82),
           SubmissionManifest{Manifest::v1(*ManifestUrl::parse("https://data.example/s?x=1"), sample_checksum(), 77)},
           oid(0x83), sample_embedding(), VornTensor::scalar(0.125f), sample_ref(0x84)}}},
      {kind::ClaimRewards{{oid(0x85)}}},
      {kind::ReportSubmission{oid(0x86), addr(0x87)}},
      {kind::UndoReportSubmission{oid(0x88)}},
      {kind::InitiateChallenge{{oid(0x89), sample_ref(0x8a)}}},
      {kind::ReportChallenge{oid(0x8b)}},
      {kind::UndoReportChallenge{oid(0x8c)}},
      {kind::ClaimChallengeBond{oid(0x8d)}},
  };
}

}  // namespace vorn::types::testing
