/*
 * Implements the system-state conversions declared in the header. Local helpers parse raw key
 * bytes and address text into typed values and wrap any parse failure as "Invalid <field>:
 * <reason>". Required fields are checked for presence before they are parsed, while optional ones
 * go through optional_field. Validator sets call validator_from_wire for each member, that calls
 * staking_pool_from_wire, and that calls exchange_rate_from_wire for each rate. Protobuf maps are
 * walked through entries_in_key_order, so the first reported failure does not depend on the map's
 * own iteration order.
 */
#include "convert/validators_staking.h"

#include <optional>
#include <span>
#include <string_view>

#include "convert/plain_text_rules.h"
#include "crypto/bls.h"
#include "crypto/ed25519.h"
#include "rpc/decode.h"
#include "rpc/map_order.h"
#include "types/tensor.h"

namespace vorn::convert {

namespace {

// Builds the shared failure text. For example, field "net_address" with reason "bad" gives
// "Invalid net_address: bad".
base::Unexpected<base::Error> invalid_field(std::string_view field, const std::string& why) {
  return base::fail("Invalid " + std::string(field) + ": " + why);
}

// Parses the string's raw bytes as a BLS public key. Any parse failure is turned into text with
// error_text under the given field name.
base::Result<types::BlsPublicKey> bls_public_key(std::string_view field, const std::string& bytes) {
  auto key = crypto::BlsPublicKey::from_bytes(rpc::as_bytes(bytes));
  if (!key.ok()) return invalid_field(field, error_text(key.error()));
  return *key;
}

base::Result<types::BlsSignature> bls_signature(std::string_view field, const std::string& bytes) {
  auto signature = crypto::BlsSignature::from_bytes(rpc::as_bytes(bytes));
  if (!signature.ok()) return invalid_field(field, error_text(signature.error()));
  return *signature;
}

// Works the same way as the BLS helpers, but for ed25519 keys, and wraps the parsed key in a
// NetworkPublicKey.
base::Result<types::NetworkPublicKey> ed25519_key(std::string_view field, const std::string& bytes) {
  auto key = crypto::ed25519_public_key_from_bytes(rpc::as_bytes(bytes));
  if (!key.ok()) return invalid_field(field, error_text(key.error()));
  return types::NetworkPublicKey{*key};
}

// Unlike the key helpers, this uses the parse error's message() rather than error_text.
base::Result<types::Multiaddr> multiaddr(std::string_view field, const std::string& text) {
  auto address = types::Multiaddr::parse(text);
  if (!address.ok()) return invalid_field(field, address.error().message());
  return std::move(address).value();
}

// An optional wire field through `convert` when present, absent otherwise.
template <class Convert>
auto optional_field(bool present, std::string_view field, const std::string& value, Convert convert)
    -> base::Result<std::optional<typename decltype(convert(field, value))::value_type>> {
  using T = typename decltype(convert(field, value))::value_type;
  // T is the value type of the converter's Result, deduced by calling convert with the same
  // arguments. When the field is absent, convert is never called, so an absent field cannot fail.
  if (!present) return std::optional<T>();
  // A field that is present but fails to convert fails the whole record, even though absence would
  // have been accepted.
  VORN_TRY(T converted, convert(field, value));
  return std::optional<T>(std::move(converted));
}

}  // namespace

// Each macro line checks presence and then copies the value. The three distance thresholds are
// stored as scalar tensors rather than copied.
base::Result<types::SystemParameters> system_parameters_from_wire(const rpc::SystemParameters& wire) {
  types::SystemParameters out;
  // Every field is required; the first absent one, in wire order, is reported.
#define VORN_COPY(name)                          \
  if (!wire.has_##name()) return missing(#name); \
  out.name = wire.name()
#define VORN_SCALAR(name)                        \
  if (!wire.has_##name()) return missing(#name); \
  out.name = types::VornTensor::scalar(wire.name())
  // These lines run in order, so moving one changes which name is reported when several fields are
  // absent.
  VORN_COPY(epoch_duration_ms);
  VORN_COPY(validator_reward_allocation_bps);
  VORN_COPY(model_min_stake);
  VORN_COPY(model_architecture_version);
  VORN_COPY(model_reveal_slash_rate_bps);
  VORN_COPY(model_tally_slash_rate_bps);
  VORN_COPY(target_epoch_fee_collection);
  VORN_COPY(base_fee);
  VORN_COPY(write_object_fee);
  VORN_COPY(value_fee_bps);
  VORN_COPY(min_value_fee_bps);
  VORN_COPY(max_value_fee_bps);
  VORN_COPY(fee_adjustment_rate_bps);
  VORN_COPY(target_models_per_target);
  VORN_COPY(target_embedding_dim);
  VORN_SCALAR(target_initial_distance_threshold);
  VORN_COPY(target_reward_allocation_bps);
  VORN_COPY(target_hits_per_epoch);
  VORN_COPY(target_hits_ema_decay_bps);
  VORN_COPY(target_difficulty_adjustment_rate_bps);
  VORN_SCALAR(target_max_distance_threshold);
  VORN_SCALAR(target_min_distance_threshold);
  VORN_COPY(target_initial_targets_per_epoch);
  VORN_COPY(target_submitter_reward_share_bps);
  VORN_COPY(target_model_reward_share_bps);
  VORN_COPY(target_claimer_incentive_bps);
  VORN_COPY(submission_bond_per_byte);
  VORN_COPY(challenger_bond_per_byte);
  VORN_COPY(max_submission_data_size);
#undef VORN_SCALAR
#undef VORN_COPY
  return out;
}

// Active validators, then pending ones, are converted in list order. pending_removals is copied as
// it stands, with no per-element check. total_stake is checked last, so a bad member is reported
// ahead of a missing total_stake.
base::Result<types::ValidatorSet> validator_set_from_wire(const rpc::ValidatorSet& wire) {
  types::ValidatorSet out;
  for (const auto& validator : wire.validators()) {
    VORN_TRY(auto converted, validator_from_wire(validator));
    out.validators.push_back(std::move(converted));
  }
  for (const auto& validator : wire.pending_validators()) {
    VORN_TRY(auto converted, validator_from_wire(validator));
    out.pending_validators.push_back(std::move(converted));
  }
  out.pending_removals.assign(wire.pending_removals().begin(), wire.pending_removals().end());
  for (const auto* entry : rpc::entries_in_key_order(wire.staking_pool_mappings())) {
    // In each entry the key text is parsed before the value. If two texts parse to one pool id,
    // insert_or_assign keeps the entry that comes later in key order.
    VORN_TRY(auto pool, object_id_from_text(entry->first));
    VORN_TRY(auto validator, address_from_text(entry->second));
    out.staking_pool_mappings.insert_or_assign(pool, validator);
  }
  for (const auto* entry : rpc::entries_in_key_order(wire.inactive_validators())) {
    VORN_TRY(auto pool, object_id_from_text(entry->first));
    VORN_TRY(auto validator, validator_from_wire(entry->second));
    out.inactive_validators.insert_or_assign(pool, std::move(validator));
  }
  for (const auto* entry : rpc::entries_in_key_order(wire.at_risk_validators())) {
    VORN_TRY(auto validator, address_from_text(entry->first));
    // Only the key is parsed here; the map value is stored unchanged.
    out.at_risk_validators.insert_or_assign(validator, entry->second);
  }
  if (!wire.has_total_stake()) return missing("total_stake");
  out.total_stake = wire.total_stake();
  return out;
}

// The required metadata fields are checked in a fixed order, and each one's presence is checked
// right before it is parsed. So a missing field earlier in the order is reported ahead of an
// invalid one later.
base::Result<types::Validator> validator_from_wire(const rpc::Validator& wire) {
  types::Validator out;
  auto& metadata = out.metadata;
  if (!wire.has_vorn_address()) return missing("vorn_address");
  VORN_TRY(metadata.vorn_address, address_from_text(wire.vorn_address()));
  if (!wire.has_protocol_pubkey()) return missing("protocol_pubkey");
  VORN_TRY(metadata.protocol_pubkey, bls_public_key("protocol_pubkey", wire.protocol_pubkey()));
  if (!wire.has_network_pubkey()) return missing("network_pubkey");
  VORN_TRY(metadata.network_pubkey, ed25519_key("network_pubkey", wire.network_pubkey()));
  if (!wire.has_worker_pubkey()) return missing("worker_pubkey");
  VORN_TRY(metadata.worker_pubkey, ed25519_key("worker_pubkey", wire.worker_pubkey()));
  if (!wire.has_net_address()) return missing("net_address");
  VORN_TRY(metadata.net_address, multiaddr("net_address", wire.net_address()));
  if (!wire.has_p2p_address()) return missing("p2p_address");
  VORN_TRY(metadata.p2p_address, multiaddr("p2p_address", wire.p2p_address()));
  if (!wire.has_primary_address()) return missing("primary_address");
  VORN_TRY(metadata.primary_address, multiaddr("primary_address", wire.primary_address()));

// The field name goes in as text, so a bad next-epoch value reports, for example, "Invalid
// next_epoch_net_address: …". An absent one leaves the optional empty.
#define VORN_OPTIONAL(name, convert) \
  VORN_TRY(metadata.name, optional_field(wire.has_##name(), #name, wire.name(), convert))
  VORN_OPTIONAL(next_epoch_protocol_pubkey, bls_public_key);
  VORN_OPTIONAL(next_epoch_network_pubkey, ed25519_key);
  VORN_OPTIONAL(next_epoch_worker_pubkey, ed25519_key);
  VORN_OPTIONAL(next_epoch_net_address, multiaddr);
  VORN_OPTIONAL(next_epoch_p2p_address, multiaddr);
  VORN_OPTIONAL(next_epoch_primary_address, multiaddr);
  // proxy_address is optional on the wire but not in the record. When it is absent, it becomes
  // Multiaddr::empty() instead of failing.
  if (wire.has_proxy_address()) {
    VORN_TRY(metadata.proxy_address, multiaddr("proxy_address", wire.proxy_address()));
  } else {
    metadata.proxy_address = types::Multiaddr::empty();
  }
  VORN_OPTIONAL(next_epoch_proxy_address, multiaddr);
  if (!wire.has_proof_of_possession()) return missing("proof_of_possession");
  VORN_TRY(metadata.proof_of_possession, bls_signature("proof_of_possession", wire.proof_of_possession()));
  VORN_OPTIONAL(next_epoch_proof_of_possession, bls_signature);
#undef VORN_OPTIONAL

  if (!wire.has_staking_pool()) return missing("staking_pool");
  // A pool failure is passed up with the pool's own text, such as "Missing id". It is not prefixed
  // with staking_pool.
  VORN_TRY(out.staking_pool, staking_pool_from_wire(wire.staking_pool()));
  if (!wire.has_voting_power()) return missing("voting_power");
  out.voting_power = wire.voting_power();
  if (!wire.has_commission_rate()) return missing("commission_rate");
  out.commission_rate = wire.commission_rate();
  if (!wire.has_next_epoch_stake()) return missing("next_epoch_stake");
  out.next_epoch_stake = wire.next_epoch_stake();
  if (!wire.has_next_epoch_commission_rate()) return missing("next_epoch_commission_rate");
  out.next_epoch_commission_rate = wire.next_epoch_commission_rate();
  return out;
}

// The id is required and is checked first. Exchange-rate keys are stored as they stand, and each
// rate is converted in ascending key order.
base::Result<types::StakingPool> staking_pool_from_wire(const rpc::StakingPool& wire) {
  types::StakingPool out;
  if (!wire.has_id()) return missing("id");
  VORN_TRY(out.id, object_id_from_text(wire.id()));
  for (const auto* entry : rpc::entries_in_key_order(wire.exchange_rates())) {
    VORN_TRY(auto rate, exchange_rate_from_wire(entry->second));
    out.exchange_rates.insert_or_assign(entry->first, rate);
  }
#define VORN_COPY(name)                          \
  if (!wire.has_##name()) return missing(#name); \
  out.name = wire.name()
  VORN_COPY(vorn_balance);
  VORN_COPY(rewards_pool);
  VORN_COPY(pool_token_balance);
  VORN_COPY(pending_stake);
  VORN_COPY(pending_total_vorn_withdraw);
  VORN_COPY(pending_pool_token_withdraw);
#undef VORN_COPY
  // The two epochs are optional. When either is absent, the record's default for that field stays
  // in place.
  if (wire.has_activation_epoch()) out.activation_epoch = wire.activation_epoch();
  if (wire.has_deactivation_epoch()) out.deactivation_epoch = wire.deactivation_epoch();
  return out;
}

base::Result<types::PoolTokenExchangeRate> exchange_rate_from_wire(const rpc::PoolTokenExchangeRate& wire) {
  // vorn_amount is checked before pool_token_amount, so a rate missing both reports "Missing
  // vorn_amount".
  if (!wire.has_vorn_amount()) return missing("vorn_amount");
  if (!wire.has_pool_token_amount()) return missing("pool_token_amount");
  return types::PoolTokenExchangeRate{wire.vorn_amount(), wire.pool_token_amount()};
}

base::Result<types::EmissionPool> emission_pool_from_wire(const rpc::EmissionPool& wire) {
  if (!wire.has_balance()) return missing("balance");
  if (!wire.has_emission_per_epoch()) return missing("emission_per_epoch");
  return types::EmissionPool{wire.balance(), wire.emission_per_epoch()};
}

// Every field is required and is checked in this order. distance_threshold is stored as a scalar
// tensor.
base::Result<types::TargetState> target_state_from_wire(const rpc::TargetState& wire) {
  types::TargetState out;
  if (!wire.has_distance_threshold()) return missing("distance_threshold");
  out.distance_threshold = types::VornTensor::scalar(wire.distance_threshold());
  if (!wire.has_targets_generated_this_epoch()) return missing("targets_generated_this_epoch");
  out.targets_generated_this_epoch = wire.targets_generated_this_epoch();
  if (!wire.has_hits_this_epoch()) return missing("hits_this_epoch");
  out.hits_this_epoch = wire.hits_this_epoch();
  if (!wire.has_hits_ema()) return missing("hits_ema");
  out.hits_ema = wire.hits_ema();
  if (!wire.has_reward_per_target()) return missing("reward_per_target");
  out.reward_per_target = wire.reward_per_target();
  return out;
}

base::Result<std::map<types::VornAddress, std::set<types::VornAddress>>> report_records_from_wire(
    const google::protobuf::Map<std::string, rpc::ReporterSet>& wire) {
  std::map<types::VornAddress, std::set<types::VornAddress>> out;
  // For each entry, the reported address is parsed first, then its reporter set. The first failure
  // of either is returned as it stands.
  for (const auto* entry : rpc::entries_in_key_order(wire)) {
    VORN_TRY(auto reported, address_from_text(entry->first));
    VORN_TRY(auto reporters, reporter_set_from_wire(entry->second));
    out.insert_or_assign(reported, std::move(reporters));
  }
  return out;
}

}  // namespace vorn::convert
