/*
 * Reads the wire system state, model registry, models and weights manifests into core records,
 * failing on the first absent required field or bad value. system_state_from_wire checks its
 * fields in a fixed order and hands nested parts to the validator, staking and model converters.
 * Every wire map is walked in ascending key order through rpc::entries_in_key_order, so the result
 * and the first reported error do not depend on map iteration order. Most errors are plain texts.
 * The manifest and metadata readers return TryFromProtoError, which weights_manifest_from_wire
 * reduces to its message.
 */
#include "convert/system_state_models.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/plain_text_rules.h"
#include "convert/validators_staking.h"
#include "rpc/decode.h"
#include "rpc/map_order.h"
#include "types/tensor.h"

namespace vorn::convert {

namespace {

using base::fail;

// Exactly 32 bytes, else "{field} must be 32 bytes".
base::Result<types::Bytes32> exactly_32_bytes(std::string_view field, const std::string& bytes) {
  // The required length is out.size(), so a 31- or 33-byte string fails before anything is copied.
  types::Bytes32 out{};
  if (bytes.size() != out.size()) return fail(std::string(field) + " must be 32 bytes");
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Model id → model, keys in ascending text order; the later of two texts naming one id wins.
base::Result<std::map<types::ObjectID, types::ModelV1>> models_from_wire(
    const google::protobuf::Map<std::string, rpc::Model>& wire) {
  std::map<types::ObjectID, types::ModelV1> out;
  // Key-order iteration also means the first failing key, and so the error returned, is the same
  // on every run.
  for (const auto* entry : rpc::entries_in_key_order(wire)) {
    VORN_TRY(auto id, object_id_from_text(entry->first, "Invalid ModelId/ObjectID"));
    VORN_TRY(auto model, model_from_wire(entry->second));
    out.insert_or_assign(id, std::move(model));
  }
  return out;
}

}  // namespace

base::Result<types::SystemState> system_state_from_wire(const rpc::SystemState& wire) {
  types::SystemStateV1 out;
  // Each required field is checked just before it is read, so a message lacking several fields
  // reports only the first in this order.
  if (!wire.has_epoch()) return missing("epoch");
  out.epoch = wire.epoch();
  if (!wire.has_protocol_version()) return missing("protocol_version");
  out.protocol_version = wire.protocol_version();
  if (!wire.has_epoch_start_timestamp_ms()) return missing("epoch_start_timestamp_ms");
  out.epoch_start_timestamp_ms = wire.epoch_start_timestamp_ms();
  if (!wire.has_parameters()) return missing("parameters");
  VORN_TRY(out.parameters, system_parameters_from_wire(wire.parameters()));
  if (!wire.has_validators()) return missing("validators");
  VORN_TRY(out.validators, validator_set_from_wire(wire.validators()));
  if (!wire.has_emission_pool()) return missing("emission_pool");
  VORN_TRY(out.emission_pool, emission_pool_from_wire(wire.emission_pool()));
  // Report records have no presence check; whatever the wire holds, even nothing, is converted.
  VORN_TRY(out.validator_report_records, report_records_from_wire(wire.validator_report_records()));
  // An absent model registry leaves out.model_registry at its default value.
  if (wire.has_model_registry()) {
    VORN_TRY(out.model_registry, model_registry_from_wire(wire.model_registry()));
  }
  // The default target state is set first so that an absent wire target state still yields a
  // defined value; a present one replaces it.
  out.target_state = types::TargetState::default_state();
  if (wire.has_target_state()) {
    VORN_TRY(out.target_state, target_state_from_wire(wire.target_state()));
  }
  // The has_ checks make an absent field and an explicit false or 0 give the same result.
  out.safe_mode = wire.has_safe_mode() && wire.safe_mode();
  out.safe_mode_accumulated_fees = wire.has_safe_mode_accumulated_fees() ? wire.safe_mode_accumulated_fees() : 0;
  out.safe_mode_accumulated_emissions = wire.has_safe_mode_accumulated_emissions()
                                            ? wire.safe_mode_accumulated_emissions()
                                            : 0;
  return types::SystemState{types::system_state::V1{std::move(out)}};
}

base::Result<types::ModelRegistry> model_registry_from_wire(const rpc::ModelRegistry& wire) {
  types::ModelRegistry out;
  VORN_TRY(out.active_models, models_from_wire(wire.active_models()));
  VORN_TRY(out.pending_models, models_from_wire(wire.pending_models()));
  // Pool ids fail with the default "Invalid ObjectID" while model ids fail with "Invalid ModelId",
  // so the message shows which side of a mapping was bad.
  for (const auto* entry : rpc::entries_in_key_order(wire.staking_pool_mappings())) {
    VORN_TRY(auto pool, object_id_from_text(entry->first));
    VORN_TRY(auto model, object_id_from_text(entry->second, "Invalid ModelId"));
    out.staking_pool_mappings.insert_or_assign(pool, model);
  }
  // The maps are read in this order, so when several maps are bad the error comes from the
  // earliest one.
  VORN_TRY(out.inactive_models, models_from_wire(wire.inactive_models()));
  for (const auto* entry : rpc::entries_in_key_order(wire.model_report_records())) {
    VORN_TRY(auto model, object_id_from_text(entry->first, "Invalid ModelId/ObjectID"));
    VORN_TRY(auto reporters, reporter_set_from_wire(entry->second));
    out.model_report_records.insert_or_assign(model, std::move(reporters));
  }
  // total_model_stake is checked only after every map has parsed, so a bad map entry is reported
  // ahead of a missing total.
  if (!wire.has_total_model_stake()) return missing("total_model_stake");
  out.total_model_stake = wire.total_model_stake();
  return out;
}

base::Result<types::ModelV1> model_from_wire(const rpc::Model& wire) {
  types::ModelV1 out;
  if (!wire.has_owner()) return missing("owner");
  VORN_TRY(out.owner, address_from_text(wire.owner()));
  if (!wire.has_weights_url_commitment()) return missing("weights_url_commitment");
  VORN_TRY(out.weights_url_commitment.bytes, exactly_32_bytes("weights_url_commitment", wire.weights_url_commitment()));
  if (!wire.has_weights_commitment()) return missing("weights_commitment");
  VORN_TRY(out.weights_commitment.bytes, exactly_32_bytes("weights_commitment", wire.weights_commitment()));
  // Optional parts (manifest, pending update, embedding) are read only when present and otherwise
  // keep their defaults; required parts fail with "Missing" and the field name.
  if (wire.has_weights_manifest()) {
    VORN_TRY(out.weights_manifest, weights_manifest_from_wire(wire.weights_manifest()));
  }
  if (!wire.has_staking_pool()) return missing("staking_pool");
  VORN_TRY(out.staking_pool, staking_pool_from_wire(wire.staking_pool()));
  if (wire.has_pending_update()) {
    VORN_TRY(out.pending_update, pending_model_update_from_wire(wire.pending_update()));
  }
  // A non-empty embedding becomes a one-dimensional tensor whose shape is its length: 768 floats
  // give shape {768}. An empty list leaves the embedding unset, and tensor creation errors pass
  // through VORN_TRY.
  if (wire.embedding_size() > 0) {
    std::vector<float> values(wire.embedding().begin(), wire.embedding().end());
    const uint64_t count = values.size();
    VORN_TRY(out.embedding, types::VornTensor::create(std::move(values), {count}));
  }
  if (!wire.has_architecture_version()) return missing("architecture_version");
  out.architecture_version = wire.architecture_version();
  if (!wire.has_commit_epoch()) return missing("commit_epoch");
  out.commit_epoch = wire.commit_epoch();
  if (!wire.has_commission_rate()) return missing("commission_rate");
  out.commission_rate = wire.commission_rate();
  if (!wire.has_next_epoch_commission_rate()) return missing("next_epoch_commission_rate");
  out.next_epoch_commission_rate = wire.next_epoch_commission_rate();
  return out;
}

base::Result<types::PendingModelUpdate> pending_model_update_from_wire(const rpc::PendingModelUpdate& wire) {
  types::PendingModelUpdate out;
  if (!wire.has_weights_url_commitment()) return missing("weights_url_commitment");
  VORN_TRY(out.weights_url_commitment.bytes, exactly_32_bytes("weights_url_commitment", wire.weights_url_commitment()));
  if (!wire.has_weights_commitment()) return missing("weights_commitment");
  VORN_TRY(out.weights_commitment.bytes, exactly_32_bytes("weights_commitment", wire.weights_commitment()));
  if (!wire.has_commit_epoch()) return missing("commit_epoch");
  out.commit_epoch = wire.commit_epoch();
  return out;
}

base::Result<types::ModelWeightsManifest> weights_manifest_from_wire(const rpc::ModelWeightsManifest& wire) {
  types::ModelWeightsManifest out;
  if (!wire.has_manifest()) return missing("manifest");
  auto manifest = manifest_from_wire(wire.manifest());
  // The manifest's TryFromProtoError is reduced to its message text to fit this function's
  // plain-text error type.
  if (!manifest.ok()) return fail(manifest.error().message());
  out.manifest = std::move(manifest).value();
  if (!wire.has_decryption_key()) return missing("decryption_key");
  VORN_TRY(out.decryption_key.bytes, exactly_32_bytes("decryption_key", wire.decryption_key()));
  return out;
}

base::Result<types::Manifest, TryFromProtoError> manifest_from_wire(const rpc::Manifest& wire) {
  // The presence texts "manifest version" and "metadata version" keep the two nested version
  // messages distinct in errors.
  if (!wire.has_version()) return fail(TryFromProtoError::missing("manifest version"));
  const auto& version = wire.version();
  if (!version.has_url()) return fail(TryFromProtoError::missing("url"));
  auto url = types::ManifestUrl::parse(version.url());
  if (!url.ok()) return fail(TryFromProtoError::invalid("url", std::move(url).error()));
  if (!version.has_metadata()) return fail(TryFromProtoError::missing("metadata"));
  auto metadata = metadata_from_wire(version.metadata());
  if (!metadata.ok()) return fail(TryFromProtoError::invalid("metadata", std::move(metadata).error()));
  return types::Manifest{types::manifest::V1{types::ManifestV1{std::move(url).value(), std::move(metadata).value()}}};
}

base::Result<types::Metadata, TryFromProtoError> metadata_from_wire(const rpc::Metadata& wire) {
  if (!wire.has_version()) return fail(TryFromProtoError::missing("metadata version"));
  const auto& version = wire.version();
  if (!version.has_checksum()) return fail(TryFromProtoError::missing("checksum"));
  // Checksum::from_bytes validates the bytes, and its error is returned as invalid "checksum".
  auto checksum = types::Checksum::from_bytes(rpc::as_bytes(version.checksum()));
  if (!checksum.ok()) return fail(TryFromProtoError::invalid("checksum", std::move(checksum).error()));
  if (!version.has_size()) return fail(TryFromProtoError::missing("size"));
  // Size is taken as given with no range check, and the result is always v1 metadata.
  return types::Metadata::v1(*checksum, version.size());
}

}  // namespace vorn::convert
