/*
 * Converts checkpoint summaries, checkpoint commitments, end-of-epoch data, validator committees
 * and aggregated signatures in two steps. The wire-to-client-side functions check that each field
 * is present and well-formed, and fail with a TryFromProtoError that names the field. The
 * client-side-to-core functions parse keys and addresses and build the committee, failing with an
 * SdkTypeConversionError. Conversion nests from summary to commitments and end-of-epoch data, then
 * to committee, member and network metadata, and stops at the first bad field. A record must pass
 * the wire step before its core step runs.
 */
#include "convert/checkpoints_committees.h"

#include <span>
#include <string_view>
#include <utility>

#include "convert/plain_text_rules.h"
#include "convert/timestamps.h"
#include "convert/wire_text.h"
#include "crypto/bls.h"
#include "crypto/ed25519.h"
#include "rpc/decode.h"
#include "types/multiaddr.h"

namespace vorn::convert {

namespace {

using base::fail;

// This is a template so it accepts both repeated commitment fields (summary and end-of-epoch). It
// stops at the first commitment that fails.
template <class Commitments>
base::Result<std::vector<client_side::CheckpointCommitment>, TryFromProtoError> commitments_from_wire(
    const Commitments& wire) {
  std::vector<client_side::CheckpointCommitment> out;
  out.reserve(static_cast<size_t>(wire.size()));
  for (const auto& commitment : wire) {
    VORN_TRY(auto converted, checkpoint_commitment_from_wire(commitment));
    out.push_back(converted);
  }
  return out;
}

// The kind records which key failed, protocol or network, and the text comes from the key parser's
// error.
base::Result<types::Ed25519PublicKeyBytes, ConversionError> ed25519_key(ConversionError::Kind kind,
                                                                        const std::string& bytes) {
  auto key = crypto::ed25519_public_key_from_bytes(rpc::as_bytes(bytes));
  if (!key.ok()) return fail(ConversionError(kind, error_text(key.error())));
  return *key;
}

}  // namespace

// ---- wire to client-side ---------------------------------------------------------

base::Result<client_side::CheckpointSummary, TryFromProtoError> checkpoint_summary_from_wire(
    const rpc::CheckpointSummary& wire) {
  client_side::CheckpointSummary out;
  // The required scalars are checked in the order shown, and the first absent one is named.
  if (!wire.has_epoch()) return fail(TryFromProtoError::missing("epoch"));
  out.epoch = wire.epoch();
  if (!wire.has_sequence_number()) return fail(TryFromProtoError::missing("sequence_number"));
  out.sequence_number = wire.sequence_number();
  if (!wire.has_total_network_transactions()) return fail(TryFromProtoError::missing("total_network_transactions"));
  out.network_total_transactions = wire.total_network_transactions();

  if (!wire.has_content_digest()) return fail(TryFromProtoError::missing("content_digest"));
  auto content = parse_wire_digest(wire.content_digest());
  if (!content.ok()) return fail(TryFromProtoError::invalid("content_digest", std::move(content).error()));
  out.content_digest = *content;
  // The previous digest is optional. When it is absent it stays unset and nothing is parsed.
  if (wire.has_previous_digest()) {
    auto previous = parse_wire_digest(wire.previous_digest());
    if (!previous.ok()) return fail(TryFromProtoError::invalid("previous_digest", std::move(previous).error()));
    out.previous_digest = *previous;
  }

  if (!wire.has_epoch_rolling_transaction_fees()) {
    return fail(TryFromProtoError::missing("epoch_rolling_transaction_fees"));
  }
  VORN_TRY(out.epoch_rolling_transaction_fees, fee_from_wire(wire.epoch_rolling_transaction_fees()));

  // A missing timestamp is reported as "timestamp_ms". A bad one keeps the field and source that
  // timestamp_from_wire put in its own error.
  if (!wire.has_timestamp()) return fail(TryFromProtoError::missing("timestamp_ms"));
  auto millis = timestamp_from_wire(wire.timestamp());
  if (!millis.ok()) return fail(TryFromProtoError::invalid(millis.error().field, millis.error().source));
  out.timestamp_ms = *millis;

  VORN_TRY(out.checkpoint_commitments, commitments_from_wire(wire.commitments()));
  if (wire.has_end_of_epoch_data()) {
    VORN_TRY(out.end_of_epoch_data, end_of_epoch_data_from_wire(wire.end_of_epoch_data()));
  }
  // This data is not read from the wire and is left empty.
  out.version_specific_data.clear();
  return out;
}

base::Result<client_side::CheckpointCommitment, TryFromProtoError> checkpoint_commitment_from_wire(
    const rpc::CheckpointCommitment& wire) {
  using Kind = client_side::CheckpointCommitment::Kind;
  // An open enumeration: any number but the two known ones is refused.
  Kind kind;
  // Checking has_kind means an absent kind is refused as well, not only an unknown number.
  if (wire.has_kind() && wire.kind() == rpc::CHECKPOINT_COMMITMENT_KIND_ECMH_LIVE_OBJECT_SET) {
    kind = Kind::EcmhLiveObjectSet;
  } else if (wire.has_kind() && wire.kind() == rpc::CHECKPOINT_COMMITMENT_KIND_CHECKPOINT_ARTIFACTS) {
    kind = Kind::CheckpointArtifacts;
  } else {
    return fail(TryFromProtoError::invalid("kind", "unknown CheckpointCommitmentKind"));
  }
  // An absent digest reads as the empty text, which is no 32-byte digest.
  auto digest = parse_wire_digest(wire.digest());
  if (!digest.ok()) return fail(TryFromProtoError::invalid("digest", std::move(digest).error()));
  return client_side::CheckpointCommitment{kind, *digest};
}

base::Result<client_side::EndOfEpochData, TryFromProtoError> end_of_epoch_data_from_wire(
    const rpc::EndOfEpochData& wire) {
  client_side::EndOfEpochData out;
  // The protocol version is checked before the committee, so a message missing both reports the
  // version.
  if (!wire.has_next_epoch_protocol_version()) return fail(TryFromProtoError::missing("next_epoch_protocol_version"));
  out.next_epoch_protocol_version = wire.next_epoch_protocol_version();
  if (!wire.has_next_epoch_validator_committee()) {
    return fail(TryFromProtoError::missing("next_epoch_validator_committee"));
  }
  // The committee's own error is wrapped under "next_epoch_validator_committee", so the caller
  // sees the outer field with the inner field inside.
  auto committee = validator_committee_from_wire(wire.next_epoch_validator_committee());
  if (!committee.ok()) {
    return fail(TryFromProtoError::invalid("next_epoch_validator_committee", std::move(committee).error()));
  }
  out.next_epoch_validator_committee = std::move(committee).value();
  VORN_TRY(out.epoch_commitments, commitments_from_wire(wire.epoch_commitments()));
  return out;
}

base::Result<client_side::ValidatorCommittee, TryFromProtoError> validator_committee_from_wire(
    const rpc::ValidatorCommittee& wire) {
  client_side::ValidatorCommittee out;
  if (!wire.has_epoch()) return fail(TryFromProtoError::missing("epoch"));
  out.epoch = wire.epoch();
  // Members keep their wire order, and the first member that fails stops the whole committee.
  out.members.reserve(static_cast<size_t>(wire.members_size()));
  for (const auto& member : wire.members()) {
    VORN_TRY(auto converted, committee_member_from_wire(member));
    out.members.push_back(std::move(converted));
  }
  return out;
}

base::Result<client_side::ValidatorCommitteeMember, TryFromProtoError> committee_member_from_wire(
    const rpc::ValidatorCommitteeMember& wire) {
  client_side::ValidatorCommitteeMember out;
  // The authority key is copied as raw bytes here; it is parsed as a BLS key only in
  // committee_members_to_core.
  if (!wire.has_authority_key()) return fail(TryFromProtoError::missing("authority_key"));
  out.authority_key = wire.authority_key();
  if (!wire.has_weight()) return fail(TryFromProtoError::missing("weight"));
  out.weight = wire.weight();
  if (!wire.has_network_metadata()) return fail(TryFromProtoError::missing("network_metadata"));
  VORN_TRY(out.network_metadata, network_metadata_from_wire(wire.network_metadata()));
  return out;
}

base::Result<client_side::ValidatorNetworkMetadata, TryFromProtoError> network_metadata_from_wire(
    const rpc::ValidatorNetworkMetadata& wire) {
  // All four fields are required and are checked in this order. Their texts are copied unparsed
  // and are parsed only in the core step.
  if (!wire.has_consensus_address()) return fail(TryFromProtoError::missing("consensus_address"));
  if (!wire.has_hostname()) return fail(TryFromProtoError::missing("hostname"));
  if (!wire.has_protocol_key()) return fail(TryFromProtoError::missing("protocol_key"));
  if (!wire.has_network_key()) return fail(TryFromProtoError::missing("network_key"));
  return client_side::ValidatorNetworkMetadata{wire.consensus_address(), wire.hostname(), wire.protocol_key(),
                                               wire.network_key()};
}

base::Result<client_side::ValidatorAggregatedSignature, TryFromProtoError> aggregated_signature_from_wire(
    const rpc::ValidatorAggregatedSignature& wire) {
  client_side::ValidatorAggregatedSignature out;
  if (!wire.has_epoch()) return fail(TryFromProtoError::missing("epoch"));
  out.epoch = wire.epoch();
  if (!wire.has_signature()) return fail(TryFromProtoError::missing("signature"));
  // The length is compared with the fixed size of out.signature before any parsing, so a
  // wrong-length signature fails with SliceLengthError and the BLS parser never sees it.
  if (wire.signature().size() != out.signature.size()) {
    return fail(TryFromProtoError::invalid("signature", SliceLengthError{}));
  }
  auto point = crypto::BlsSignature::from_bytes(rpc::as_bytes(wire.signature()));
  if (!point.ok()) return fail(TryFromProtoError::invalid("signature", std::move(point).error()));
  out.signature = point->bytes();
  // Each wire index is added to the bitmap in wire order.
  for (uint32_t index : wire.bitmap()) out.bitmap.add(index);
  return out;
}

// ---- client-side to core ---------------------------------------------------------

base::Result<CommitteeMembers, ConversionError> committee_members_to_core(
    const client_side::ValidatorCommittee& committee) {
  using Kind = ConversionError::Kind;
  // For each member, the code parses the BLS authority key, then the multiaddr, then the protocol
  // key, then the network key. The first failure is returned with its Kind.
  CommitteeMembers out;
  for (const auto& member : committee.members) {
    auto key = crypto::BlsPublicKey::from_bytes(rpc::as_bytes(member.authority_key));
    if (!key.ok()) return fail(ConversionError(Kind::InvalidAuthorityKey, error_text(key.error())));
    const types::AuthorityPublicKeyBytes name{key->bytes()};
    // A later member with the same authority key replaces the earlier one here and in authorities,
    // so the later entry wins.
    out.voting_rights.insert_or_assign(name, member.weight);

    const auto& metadata = member.network_metadata;
    auto address = types::Multiaddr::parse(metadata.consensus_address);
    if (!address.ok()) return fail(ConversionError(Kind::InvalidMultiaddr, address.error().debug()));
    VORN_TRY(auto protocol_key, ed25519_key(Kind::InvalidProtocolKey, metadata.protocol_key));
    VORN_TRY(auto network_key, ed25519_key(Kind::InvalidNetworkKey, metadata.network_key));

    types::Authority authority;
    // Stake is the member's weight, the same value stored as its voting right.
    authority.stake = member.weight;
    authority.address = std::move(address).value();
    authority.hostname = metadata.hostname;
    authority.protocol_key = types::ProtocolPublicKey{protocol_key};
    authority.network_key = types::NetworkPublicKey{network_key};
    authority.authority_key = *key;
    out.authorities.insert_or_assign(name, std::move(authority));
  }
  return out;
}

base::Result<types::Committee, SdkTypeConversionError> committee_to_core(client_side::ValidatorCommittee committee) {
  auto members = committee_members_to_core(committee);
  // The ConversionError is flattened to its message only, so its Kind does not reach the caller.
  if (!members.ok()) return fail(SdkTypeConversionError(members.error().message()));
  // Committee creation can still refuse members that each parsed on their own; its error text is
  // wrapped.
  auto built = types::Committee::create(committee.epoch, members->voting_rights, std::move(members->authorities));
  if (!built.ok()) return fail(SdkTypeConversionError(error_text(built.error())));
  return std::move(built).value();
}

base::Result<types::EndOfEpochData, SdkTypeConversionError> end_of_epoch_data_to_core(
    client_side::EndOfEpochData data) {
  VORN_TRY(auto committee, committee_to_core(std::move(data.next_epoch_validator_committee)));
  std::vector<types::CheckpointCommitment> commitments;
  commitments.reserve(data.epoch_commitments.size());
  for (const auto& commitment : data.epoch_commitments)
    commitments.push_back(checkpoint_commitment_to_core(commitment));
  return types::EndOfEpochData{std::move(committee), data.next_epoch_protocol_version, std::move(commitments)};
}

base::Result<types::CheckpointSummary, SdkTypeConversionError> checkpoint_summary_to_core(
    client_side::CheckpointSummary summary) {
  types::CheckpointSummary out;
  out.epoch = summary.epoch;
  out.sequence_number = summary.sequence_number;
  out.network_total_transactions = summary.network_total_transactions;
  out.content_digest = types::CheckpointContentsDigest{summary.content_digest};
  // An absent previous digest stays unset.
  if (summary.previous_digest) out.previous_digest = types::CheckpointDigest{*summary.previous_digest};
  const auto& fees = summary.epoch_rolling_transaction_fees;
  // The four fee amounts are copied field by field in the order base, operation, value, total.
  out.epoch_rolling_transaction_fees = {fees.base_fee, fees.operation_fee, fees.value_fee, fees.total_fee};
  out.timestamp_ms = summary.timestamp_ms;
  out.checkpoint_commitments.reserve(summary.checkpoint_commitments.size());
  for (const auto& commitment : summary.checkpoint_commitments) {
    out.checkpoint_commitments.push_back(checkpoint_commitment_to_core(commitment));
  }
  if (summary.end_of_epoch_data) {
    VORN_TRY(out.end_of_epoch_data, end_of_epoch_data_to_core(std::move(*summary.end_of_epoch_data)));
  }
  out.version_specific_data = std::move(summary.version_specific_data);
  return out;
}

types::CheckpointCommitment checkpoint_commitment_to_core(const client_side::CheckpointCommitment& commitment) {
  namespace variants = types::checkpoint_commitment;
  // Any kind other than EcmhLiveObjectSet becomes CheckpointArtifacts. The wire step lets only
  // these two through.
  if (commitment.kind == client_side::CheckpointCommitment::Kind::EcmhLiveObjectSet) {
    return types::CheckpointCommitment{variants::ECMHLiveObjectSetDigest{{types::Digest{commitment.digest}}}};
  }
  return types::CheckpointCommitment{variants::CheckpointArtifactsDigest{{commitment.digest}}};
}

types::AuthorityQuorumSignInfo quorum_sign_info_to_core(const client_side::ValidatorAggregatedSignature& signature) {
  // The bitmap's index values are passed on as a list, alongside the epoch and signature bytes.
  return types::AuthorityQuorumSignInfo{signature.epoch, signature.signature, signature.bitmap.values()};
}

}  // namespace vorn::convert
