// The records that thirteen transaction kinds carry as their whole payload: the three
// system transactions, and the validator, model, submission and challenge arguments.
// Each is its fields in order, with nothing before, between or after them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "types/codec.h"
#include "types/identifiers.h"
#include "types/manifest.h"
#include "types/object.h"
#include "types/tensor.h"

namespace vorn::types {

// The protocol version of the network: a u64, written as one.
struct ProtocolVersion {
  // Defaults to 0, so a default-built ChangeEpoch or ProtocolVersion holds version 0 until it is
  // set.
  uint64_t value = 0;
  // Defaulted three-way comparison on the single field, so versions order as plain integers: 3 <
  // 10.
  auto operator<=>(const ProtocolVersion&) const = default;
};

// Spells out all four codec hooks by hand: binary write and read, a readable Value and debug text.
template <>
struct Codec<ProtocolVersion> {
  // Writes exactly the u64, so a ProtocolVersion's bytes equal those of its number, and
  // ChangeEpoch embeds these bytes through its protocol_version field.
  static void write(Writer& w, ProtocolVersion v) { w.u64(v.value); }
  static Result<ProtocolVersion> read(Reader& r) {
    VORN_TRY(uint64_t v, r.u64());
    return ProtocolVersion{v};
  }
  // The readable form is the bare number, not a mapping: version 5 reads as 5, while debug below
  // gives ProtocolVersion(5).
  static Value readable(ProtocolVersion v) { return Value(v.value); }
  static void debug(std::string& out, ProtocolVersion v) { out += "ProtocolVersion(" + std::to_string(v.value) + ")"; }
};

using ByteVector = std::vector<uint8_t>;

// ---- system transactions ---------------------------------------------------

struct GenesisTransaction {
  std::vector<Object> objects;  // shared, immutable handles

  static constexpr std::string_view kName = "GenesisTransaction";
  // The field order in every fields() tuple here is the encoding order, so reordering any tuple
  // changes the bytes and the transaction digest built over them.
  static constexpr auto fields() { return std::tuple{field("objects", &GenesisTransaction::objects)}; }
  bool operator==(const GenesisTransaction&) const = default;
};

struct ConsensusCommitPrologueV1 {
  uint64_t epoch = 0;
  uint64_t round = 0;
  // The counters and timestamp default to 0, while the optional index defaults to absent, which is
  // distinct from an index of 0.
  std::optional<uint64_t> sub_dag_index;
  uint64_t commit_timestamp_ms = 0;
  // Two digest types, each encoded by its own codec in this position after the timestamp.
  ConsensusCommitDigest consensus_commit_digest;
  AdditionalConsensusStateDigest additional_state_digest;

  static constexpr std::string_view kName = "ConsensusCommitPrologueV1";
  static constexpr auto fields() {
    using S = ConsensusCommitPrologueV1;
    return std::tuple{field("epoch", &S::epoch),
                      field("round", &S::round),
                      field("sub_dag_index", &S::sub_dag_index),
                      field("commit_timestamp_ms", &S::commit_timestamp_ms),
                      field("consensus_commit_digest", &S::consensus_commit_digest),
                      field("additional_state_digest", &S::additional_state_digest)};
  }
  // Defaulted equality compares all six fields, so an absent sub_dag_index never equals an index
  // of 0.
  bool operator==(const ConsensusCommitPrologueV1&) const = default;
};

struct ChangeEpoch {
  uint64_t epoch = 0;
  uint64_t epoch_start_timestamp_ms = 0;
  // Encoded through the ProtocolVersion codec above, as a plain u64 between the start timestamp
  // and fees.
  ProtocolVersion protocol_version;
  uint64_t fees = 0;
  // Any length is accepted here, including empty, and nothing in this struct checks the size.
  ByteVector epoch_randomness;

  static constexpr std::string_view kName = "ChangeEpoch";
  static constexpr auto fields() {
    using S = ChangeEpoch;
    return std::tuple{field("epoch", &S::epoch), field("epoch_start_timestamp_ms", &S::epoch_start_timestamp_ms),
                      field("protocol_version", &S::protocol_version), field("fees", &S::fees),
                      field("epoch_randomness", &S::epoch_randomness)};
  }
  bool operator==(const ChangeEpoch&) const = default;
};

// ---- validators ------------------------------------------------------------

// Eight byte strings, passed through uninterpreted. The proof of possession is fourth
// here, whatever order other encodings use.
struct AddValidatorArgs {
  // All eight are kept as given: empty vectors stay empty, and no length or format is checked
  // here.
  ByteVector pubkey_bytes;
  ByteVector network_pubkey_bytes;
  ByteVector worker_pubkey_bytes;
  ByteVector proof_of_possession;
  ByteVector net_address;
  ByteVector p2p_address;
  ByteVector primary_address;
  ByteVector proxy_address;

  static constexpr std::string_view kName = "AddValidatorArgs";
  static constexpr auto fields() {
    using S = AddValidatorArgs;
    // The public key comes first, then the network and worker keys, the proof and the four
    // addresses, and the codec follows this tuple.
    return std::tuple{field("pubkey_bytes", &S::pubkey_bytes),
                      field("network_pubkey_bytes", &S::network_pubkey_bytes),
                      field("worker_pubkey_bytes", &S::worker_pubkey_bytes),
                      field("proof_of_possession", &S::proof_of_possession),
                      field("net_address", &S::net_address),
                      field("p2p_address", &S::p2p_address),
                      field("primary_address", &S::primary_address),
                      field("proxy_address", &S::proxy_address)};
  }
  // Equality compares all eight byte strings in field order.
  bool operator==(const AddValidatorArgs&) const = default;
};

struct RemoveValidatorArgs {
  // A single field, so the encoded record is only this byte string's encoding.
  ByteVector pubkey_bytes;

  static constexpr std::string_view kName = "RemoveValidatorArgs";
  static constexpr auto fields() { return std::tuple{field("pubkey_bytes", &RemoveValidatorArgs::pubkey_bytes)}; }
  bool operator==(const RemoveValidatorArgs&) const = default;
};

// The validator's values for the next epoch; absent where the caller gives none.
struct UpdateValidatorMetadataArgs {
  // Any subset may be present, including none, and each absent field is encoded as an empty
  // optional, not as an empty byte string.
  std::optional<ByteVector> next_epoch_network_address;
  std::optional<ByteVector> next_epoch_p2p_address;
  std::optional<ByteVector> next_epoch_primary_address;
  std::optional<ByteVector> next_epoch_proxy_address;
  std::optional<ByteVector> next_epoch_protocol_pubkey;
  std::optional<ByteVector> next_epoch_worker_pubkey;
  std::optional<ByteVector> next_epoch_network_pubkey;
  std::optional<ByteVector> next_epoch_proof_of_possession;

  static constexpr std::string_view kName = "UpdateValidatorMetadataArgs";
  static constexpr auto fields() {
    using S = UpdateValidatorMetadataArgs;
    // The order differs from AddValidatorArgs: the four addresses come first and the proof of
    // possession last, and this tuple fixes the bytes.
    return std::tuple{field("next_epoch_network_address", &S::next_epoch_network_address),
                      field("next_epoch_p2p_address", &S::next_epoch_p2p_address),
                      field("next_epoch_primary_address", &S::next_epoch_primary_address),
                      field("next_epoch_proxy_address", &S::next_epoch_proxy_address),
                      field("next_epoch_protocol_pubkey", &S::next_epoch_protocol_pubkey),
                      field("next_epoch_worker_pubkey", &S::next_epoch_worker_pubkey),
                      field("next_epoch_network_pubkey", &S::next_epoch_network_pubkey),
                      field("next_epoch_proof_of_possession", &S::next_epoch_proof_of_possession)};
  }
  // Equality treats an absent field and a present empty one as different.
  bool operator==(const UpdateValidatorMetadataArgs&) const = default;
};

// ---- models ----------------------------------------------------------------

// Commit step of registering a model (always 154 bytes).
struct CommitModelArgs {
  // The first three fields match CommitModelUpdateArgs in type and order, so both records open
  // with the same encoded prefix.
  ObjectID model_id;
  ModelWeightsUrlCommitment weights_url_commitment;
  ModelWeightsCommitment weights_commitment;
  // The three u64s are taken as given, and no range or unit is checked here.
  uint64_t architecture_version = 0;
  uint64_t stake_amount = 0;
  uint64_t commission_rate = 0;
  ObjectID staking_pool_id;

  static constexpr std::string_view kName = "CommitModelArgs";
  static constexpr auto fields() {
    using S = CommitModelArgs;
    return std::tuple{field("model_id", &S::model_id),
                      field("weights_url_commitment", &S::weights_url_commitment),
                      field("weights_commitment", &S::weights_commitment),
                      field("architecture_version", &S::architecture_version),
                      field("stake_amount", &S::stake_amount),
                      field("commission_rate", &S::commission_rate),
                      field("staking_pool_id", &S::staking_pool_id)};
  }
  bool operator==(const CommitModelArgs&) const = default;
};

// Reveal step of registering a model, or of updating its weights.
template <class Tag>
struct RevealArgs {
  // Both instantiations have the same three fields, so RevealModelArgs and RevealModelUpdateArgs
  // encode identically field for field.
  ObjectID model_id;
  ModelWeightsManifest weights_manifest;
  VornTensor embedding;

  // The name comes from Tag, so the two aliases carry different kName values while sharing layout
  // and fields().
  static constexpr std::string_view kName = Tag::kName;
  static constexpr auto fields() {
    return std::tuple{field("model_id", &RevealArgs::model_id),
                      field("weights_manifest", &RevealArgs::weights_manifest),
                      field("embedding", &RevealArgs::embedding)};
  }
  bool operator==(const RevealArgs&) const = default;
};
// Tag types hold no data; each exists only to supply kName to RevealArgs.
struct RevealModelArgsTag {
  static constexpr std::string_view kName = "RevealModelArgs";
};
struct RevealModelUpdateArgsTag {
  static constexpr std::string_view kName = "RevealModelUpdateArgs";
};
using RevealModelArgs = RevealArgs<RevealModelArgsTag>;
using RevealModelUpdateArgs = RevealArgs<RevealModelUpdateArgsTag>;

// Commit step of updating a model's weights (always 98 bytes).
struct CommitModelUpdateArgs {
  // These are also the opening fields of CommitModelArgs, in the same order.
  ObjectID model_id;
  ModelWeightsUrlCommitment weights_url_commitment;
  ModelWeightsCommitment weights_commitment;

  static constexpr std::string_view kName = "CommitModelUpdateArgs";
  static constexpr auto fields() {
    using S = CommitModelUpdateArgs;
    return std::tuple{field("model_id", &S::model_id), field("weights_url_commitment", &S::weights_url_commitment),
                      field("weights_commitment", &S::weights_commitment)};
  }
  bool operator==(const CommitModelUpdateArgs&) const = default;
};

// ---- submissions and challenges --------------------------------------------

struct SubmitDataArgs {
  ObjectID target_id;
  DataCommitment data_commitment;
  SubmissionManifest data_manifest;
  ObjectID model_id;
  VornTensor embedding;
  // Nothing in this struct checks that shape; a tensor of any shape is stored and encoded as
  // given.
  VornTensor distance_score;  // shape [1]
  // A full object reference, not just an ID like target_id and model_id.
  ObjectRef bond_coin;

  static constexpr std::string_view kName = "SubmitDataArgs";
  static constexpr auto fields() {
    using S = SubmitDataArgs;
    // model_id sits between the manifest and the embedding, not beside target_id, and the encoding
    // follows this order.
    return std::tuple{field("target_id", &S::target_id),         field("data_commitment", &S::data_commitment),
                      field("data_manifest", &S::data_manifest), field("model_id", &S::model_id),
                      field("embedding", &S::embedding),         field("distance_score", &S::distance_score),
                      field("bond_coin", &S::bond_coin)};
  }
  bool operator==(const SubmitDataArgs&) const = default;
};

struct ClaimRewardsArgs {
  // The record's bytes are only this ObjectID's, since records add nothing around their fields.
  ObjectID target_id;

  static constexpr std::string_view kName = "ClaimRewardsArgs";
  static constexpr auto fields() { return std::tuple{field("target_id", &ClaimRewardsArgs::target_id)}; }
  bool operator==(const ClaimRewardsArgs&) const = default;
};

struct InitiateChallengeArgs {
  ObjectID target_id;
  // The same pairing of target_id with an ObjectRef bond coin as the first and last fields of
  // SubmitDataArgs.
  ObjectRef bond_coin;

  static constexpr std::string_view kName = "InitiateChallengeArgs";
  static constexpr auto fields() {
    return std::tuple{field("target_id", &InitiateChallengeArgs::target_id),
                      field("bond_coin", &InitiateChallengeArgs::bond_coin)};
  }
  bool operator==(const InitiateChallengeArgs&) const = default;
};

}  // namespace vorn::types
