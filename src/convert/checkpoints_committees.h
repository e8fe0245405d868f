// Checkpoint summaries, commitments, end-of-epoch data, committees and the validators'
// aggregated signature, in two steps: wire message to client-side record (presence,
// digests, timestamps and lengths checked; a TryFromProtoError names the first bad
// field), then client-side record to core record (committee keys and addresses decoded,
// the committee built; an SdkTypeConversionError on failure).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "convert/effects.h"
#include "convert/errors.h"
#include "crypto/bitmap.h"
#include "types/authority_keys.h"
#include "types/checkpoint.h"
#include "types/committee.h"
#include "types/identifiers.h"
#include "vorn/rpc/checkpoint.pb.h"
#include "vorn/rpc/committee.pb.h"
#include "vorn/rpc/effects.pb.h"

namespace vorn::convert {

// A byte string of the wrong length for a fixed-size array.
struct SliceLengthError {
  std::string message() const { return "could not convert slice to array"; }
  std::string debug() const { return "TryFromSliceError(())"; }
};

namespace client_side {

struct CheckpointCommitment {
  enum class Kind { EcmhLiveObjectSet, CheckpointArtifacts };
  Kind kind = Kind::EcmhLiveObjectSet;
  types::Bytes32 digest{};
};

// Committee texts and bytes as received; decoded only on the way to the core record.
struct ValidatorNetworkMetadata {
  std::string consensus_address;
  std::string hostname;
  std::string protocol_key;
  std::string network_key;
};

struct ValidatorCommitteeMember {
  std::string authority_key;
  uint64_t weight = 0;
  ValidatorNetworkMetadata network_metadata;
};

struct ValidatorCommittee {
  uint64_t epoch = 0;
  std::vector<ValidatorCommitteeMember> members;  // wire order
};

struct EndOfEpochData {
  ValidatorCommittee next_epoch_validator_committee;
  uint64_t next_epoch_protocol_version = 0;
  std::vector<CheckpointCommitment> epoch_commitments;
};

struct CheckpointSummary {
  uint64_t epoch = 0;
  uint64_t sequence_number = 0;
  uint64_t network_total_transactions = 0;
  types::Bytes32 content_digest{};
  std::optional<types::Bytes32> previous_digest;
  TransactionFee epoch_rolling_transaction_fees;
  uint64_t timestamp_ms = 0;
  std::vector<CheckpointCommitment> checkpoint_commitments;
  std::optional<EndOfEpochData> end_of_epoch_data;
  std::vector<uint8_t> version_specific_data;
};

// The signature is a BLS12-381 G1 point (checked on the way in); the bitmap holds each
// signer index once.
struct ValidatorAggregatedSignature {
  uint64_t epoch = 0;
  std::array<uint8_t, 48> signature{};
  crypto::CompressedBitmap bitmap;
};

}  // namespace client_side

// ---- wire to client-side ---------------------------------------------------------

base::Result<client_side::CheckpointSummary, TryFromProtoError> checkpoint_summary_from_wire(
    const rpc::CheckpointSummary& wire);
base::Result<client_side::CheckpointCommitment, TryFromProtoError> checkpoint_commitment_from_wire(
    const rpc::CheckpointCommitment& wire);
base::Result<client_side::EndOfEpochData, TryFromProtoError> end_of_epoch_data_from_wire(
    const rpc::EndOfEpochData& wire);
base::Result<client_side::ValidatorCommittee, TryFromProtoError> validator_committee_from_wire(
    const rpc::ValidatorCommittee& wire);
base::Result<client_side::ValidatorCommitteeMember, TryFromProtoError> committee_member_from_wire(
    const rpc::ValidatorCommitteeMember& wire);
base::Result<client_side::ValidatorNetworkMetadata, TryFromProtoError> network_metadata_from_wire(
    const rpc::ValidatorNetworkMetadata& wire);
// Length first (invalid "signature", "could not convert slice to array"), then the G1
// point (invalid "signature", "Invalid value was given to the function"); the point at
// infinity and points outside the subgroup pass.
base::Result<client_side::ValidatorAggregatedSignature, TryFromProtoError> aggregated_signature_from_wire(
    const rpc::ValidatorAggregatedSignature& wire);

// ---- client-side to core ---------------------------------------------------------

// The committee's members keyed by name (their BLS key), with their voting rights; a
// name met again takes the later member's weight and record.
struct CommitteeMembers {
  std::map<types::AuthorityPublicKeyBytes, uint64_t> voting_rights;
  std::map<types::AuthorityPublicKeyBytes, types::Authority> authorities;
};
base::Result<CommitteeMembers, ConversionError> committee_members_to_core(
    const client_side::ValidatorCommittee& committee);

// The members, then the committee built from them. A key or address failure carries the
// ConversionError's text; a refusal of the committee itself (no members, zero or wrong
// total power) carries the committee's text.
base::Result<types::Committee, SdkTypeConversionError> committee_to_core(client_side::ValidatorCommittee committee);
base::Result<types::EndOfEpochData, SdkTypeConversionError> end_of_epoch_data_to_core(client_side::EndOfEpochData data);
base::Result<types::CheckpointSummary, SdkTypeConversionError> checkpoint_summary_to_core(
    client_side::CheckpointSummary summary);
types::CheckpointCommitment checkpoint_commitment_to_core(const client_side::CheckpointCommitment& commitment);
types::AuthorityQuorumSignInfo quorum_sign_info_to_core(const client_side::ValidatorAggregatedSignature& signature);

}  // namespace vorn::convert
