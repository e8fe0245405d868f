// Checkpoint summaries with their fees, commitments and end-of-epoch data.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "types/codec.h"
#include "types/committee.h"
#include "types/envelope.h"
#include "types/identifiers.h"
#include "types/variant_table.h"

namespace vorn::types {

// The four fee amounts, in shannons: rolling fees of an epoch in a checkpoint
// summary, or the fees charged for one transaction in its effects.
struct TransactionFee {
  uint64_t base_fee = 0;
  uint64_t operation_fee = 0;
  uint64_t value_fee = 0;
  uint64_t total_fee = 0;

  static constexpr std::string_view kName = "TransactionFee";
  static constexpr auto fields() {
    return std::tuple{field("base_fee", &TransactionFee::base_fee),
                      field("operation_fee", &TransactionFee::operation_fee),
                      field("value_fee", &TransactionFee::value_fee), field("total_fee", &TransactionFee::total_fee)};
  }
  bool operator==(const TransactionFee&) const = default;
};

struct ECMHLiveObjectSetDigest {
  Digest digest;

  static constexpr std::string_view kName = "ECMHLiveObjectSetDigest";
  static constexpr auto fields() { return std::tuple{field("digest", &ECMHLiveObjectSetDigest::digest)}; }
};

namespace checkpoint_commitment {
// One row per line, as the table is read.
// clang-format off
#define VORN_CHECKPOINT_COMMITMENT_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  ONE(ECMHLiveObjectSetDigest, ::vorn::types::ECMHLiveObjectSetDigest)           \
  ONE(CheckpointArtifactsDigest, ::vorn::types::CheckpointArtifactsDigest)
// clang-format on
VORN_TABLE_STRUCTS(VORN_CHECKPOINT_COMMITMENT_TABLE)
}  // namespace checkpoint_commitment

struct CheckpointCommitment {
  static constexpr std::string_view kName = "CheckpointCommitment";
  checkpoint_commitment::Variant value;
};

// The next epoch's committee and commitments; its readable keys are camel case.
struct EndOfEpochData {
  Committee next_epoch_validator_committee;
  uint64_t next_epoch_protocol_version = 0;
  std::vector<CheckpointCommitment> epoch_commitments;

  static constexpr std::string_view kName = "EndOfEpochData";
  static constexpr auto fields() {
    return std::tuple{field("nextEpochValidatorCommittee", &EndOfEpochData::next_epoch_validator_committee),
                      field("nextEpochProtocolVersion", &EndOfEpochData::next_epoch_protocol_version),
                      field("epochCommitments", &EndOfEpochData::epoch_commitments)};
  }
};

struct CheckpointSummary {
  uint64_t epoch = 0;
  uint64_t sequence_number = 0;
  uint64_t network_total_transactions = 0;
  CheckpointContentsDigest content_digest;
  std::optional<CheckpointDigest> previous_digest;
  TransactionFee epoch_rolling_transaction_fees;
  uint64_t timestamp_ms = 0;
  std::vector<CheckpointCommitment> checkpoint_commitments;
  std::optional<EndOfEpochData> end_of_epoch_data;
  std::vector<uint8_t> version_specific_data;  // rendered as a list of integers

  static constexpr std::string_view kName = "CheckpointSummary";
  static constexpr auto fields() {
    using S = CheckpointSummary;
    return std::tuple{field("epoch", &S::epoch),
                      field("sequence_number", &S::sequence_number),
                      field("network_total_transactions", &S::network_total_transactions),
                      field("content_digest", &S::content_digest),
                      field("previous_digest", &S::previous_digest),
                      field("epoch_rolling_transaction_fees", &S::epoch_rolling_transaction_fees),
                      field("timestamp_ms", &S::timestamp_ms),
                      field("checkpoint_commitments", &S::checkpoint_commitments),
                      field("end_of_epoch_data", &S::end_of_epoch_data),
                      field("version_specific_data", &S::version_specific_data)};
  }
};

VORN_DECLARE_RENDERED_CODEC(CheckpointSummary)

// A checkpoint summary with the validators' aggregated signature over it.
using CertifiedCheckpointSummary = Envelope<CheckpointSummary, AuthorityQuorumSignInfo>;

// {"data": the summary mapping, "auth_signature": the quorum signature mapping}; fails
// when the signer bitmap cannot be serialised.
Result<Value> readable_certified_checkpoint_summary(const CertifiedCheckpointSummary& certified);

}  // namespace vorn::types
