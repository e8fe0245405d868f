// The ledger's bookkeeping for one epoch: parameters, validators with their staking
// pools, the model registry, the emission pool and the target state. Built from wire
// messages and rendered; every map and set is ordered by its keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "types/authority_keys.h"
#include "types/bls_keys.h"
#include "types/codec.h"
#include "types/identifiers.h"
#include "types/manifest.h"
#include "types/multiaddr.h"
#include "types/tensor.h"
#include "types/variant_table.h"

namespace vorn::types {

// Expands to field("name", &S::name). Each fields() below defines its own alias S before using it,
// and the macro is undefined after the SystemStateV1 codec declaration, so it does not reach
// includers.
#define VORN_FIELD(name) field(#name, &S::name)

// The epoch's parameters: 29 members, 26 of them integers and three of them tensors.
struct SystemParameters {
  uint64_t epoch_duration_ms = 0;
  uint64_t validator_reward_allocation_bps = 0;
  uint64_t model_min_stake = 0;
  uint64_t model_architecture_version = 0;
  uint64_t model_reveal_slash_rate_bps = 0;
  uint64_t model_tally_slash_rate_bps = 0;
  uint64_t target_epoch_fee_collection = 0;
  uint64_t base_fee = 0;
  uint64_t write_object_fee = 0;
  uint64_t value_fee_bps = 0;
  uint64_t min_value_fee_bps = 0;
  uint64_t max_value_fee_bps = 0;
  uint64_t fee_adjustment_rate_bps = 0;
  uint64_t target_models_per_target = 0;
  uint64_t target_embedding_dim = 0;
  // A default VornTensor has shape [0], so as_scalar on a threshold that was never set fails with
  // "VornTensor is not a scalar". Only shape [1] reads back as a value.
  VornTensor target_initial_distance_threshold;  // scalar
  uint64_t target_reward_allocation_bps = 0;
  uint64_t target_hits_per_epoch = 0;
  uint64_t target_hits_ema_decay_bps = 0;
  uint64_t target_difficulty_adjustment_rate_bps = 0;
  VornTensor target_max_distance_threshold;  // scalar
  VornTensor target_min_distance_threshold;  // scalar
  uint64_t target_initial_targets_per_epoch = 0;
  uint64_t target_submitter_reward_share_bps = 0;
  uint64_t target_model_reward_share_bps = 0;
  uint64_t target_claimer_incentive_bps = 0;
  uint64_t submission_bond_per_byte = 0;
  uint64_t challenger_bond_per_byte = 0;
  uint64_t max_submission_data_size = 0;

  static constexpr std::string_view kName = "SystemParameters";
  static constexpr auto fields() {
    using S = SystemParameters;
    // All 29 members appear once each, in declaration order.
    return std::tuple{VORN_FIELD(epoch_duration_ms),
                      VORN_FIELD(validator_reward_allocation_bps),
                      VORN_FIELD(model_min_stake),
                      VORN_FIELD(model_architecture_version),
                      VORN_FIELD(model_reveal_slash_rate_bps),
                      VORN_FIELD(model_tally_slash_rate_bps),
                      VORN_FIELD(target_epoch_fee_collection),
                      VORN_FIELD(base_fee),
                      VORN_FIELD(write_object_fee),
                      VORN_FIELD(value_fee_bps),
                      VORN_FIELD(min_value_fee_bps),
                      VORN_FIELD(max_value_fee_bps),
                      VORN_FIELD(fee_adjustment_rate_bps),
                      VORN_FIELD(target_models_per_target),
                      VORN_FIELD(target_embedding_dim),
                      VORN_FIELD(target_initial_distance_threshold),
                      VORN_FIELD(target_reward_allocation_bps),
                      VORN_FIELD(target_hits_per_epoch),
                      VORN_FIELD(target_hits_ema_decay_bps),
                      VORN_FIELD(target_difficulty_adjustment_rate_bps),
                      VORN_FIELD(target_max_distance_threshold),
                      VORN_FIELD(target_min_distance_threshold),
                      VORN_FIELD(target_initial_targets_per_epoch),
                      VORN_FIELD(target_submitter_reward_share_bps),
                      VORN_FIELD(target_model_reward_share_bps),
                      VORN_FIELD(target_claimer_incentive_bps),
                      VORN_FIELD(submission_bond_per_byte),
                      VORN_FIELD(challenger_bond_per_byte),
                      VORN_FIELD(max_submission_data_size)};
  }
};

// A pair of amounts recorded for one epoch in StakingPool::exchange_rates.
struct PoolTokenExchangeRate {
  uint64_t vorn_amount = 0;
  uint64_t pool_token_amount = 0;

  static constexpr std::string_view kName = "PoolTokenExchangeRate";
  static constexpr auto fields() {
    using S = PoolTokenExchangeRate;
    return std::tuple{VORN_FIELD(vorn_amount), VORN_FIELD(pool_token_amount)};
  }
};

// A staking pool as held by both validators and models. Activation and deactivation epochs are
// optional and may each be absent.
struct StakingPool {
  ObjectID id;
  std::optional<uint64_t> activation_epoch;
  std::optional<uint64_t> deactivation_epoch;
  uint64_t vorn_balance = 0;
  uint64_t rewards_pool = 0;
  uint64_t pool_token_balance = 0;
  // A std::map keyed by epoch, so iteration and rendering run in ascending epoch order.
  std::map<uint64_t, PoolTokenExchangeRate> exchange_rates;  // by epoch
  uint64_t pending_stake = 0;
  uint64_t pending_total_vorn_withdraw = 0;
  uint64_t pending_pool_token_withdraw = 0;

  static constexpr std::string_view kName = "StakingPool";
  static constexpr auto fields() {
    using S = StakingPool;
    return std::tuple{VORN_FIELD(id),
                      VORN_FIELD(activation_epoch),
                      VORN_FIELD(deactivation_epoch),
                      VORN_FIELD(vorn_balance),
                      VORN_FIELD(rewards_pool),
                      VORN_FIELD(pool_token_balance),
                      VORN_FIELD(exchange_rates),
                      VORN_FIELD(pending_stake),
                      VORN_FIELD(pending_total_vorn_withdraw),
                      VORN_FIELD(pending_pool_token_withdraw)};
  }
};

// Every current key, address and proof, except vorn_address, has an optional next_epoch_
// counterpart. The counterparts are not declared in the same order as the current members, and the
// tuple below follows the declaration as written.
struct ValidatorMetadata {
  VornAddress vorn_address;
  BlsPublicKey protocol_pubkey;
  NetworkPublicKey network_pubkey;
  NetworkPublicKey worker_pubkey;
  Multiaddr net_address;
  Multiaddr p2p_address;
  Multiaddr primary_address;
  Multiaddr proxy_address;
  BlsSignature proof_of_possession;
  std::optional<BlsPublicKey> next_epoch_protocol_pubkey;
  std::optional<NetworkPublicKey> next_epoch_network_pubkey;
  std::optional<Multiaddr> next_epoch_net_address;
  std::optional<Multiaddr> next_epoch_p2p_address;
  std::optional<Multiaddr> next_epoch_primary_address;
  std::optional<NetworkPublicKey> next_epoch_worker_pubkey;
  std::optional<BlsSignature> next_epoch_proof_of_possession;
  std::optional<Multiaddr> next_epoch_proxy_address;

  static constexpr std::string_view kName = "ValidatorMetadata";
  static constexpr auto fields() {
    using S = ValidatorMetadata;
    // All 17 members, in declaration order.
    return std::tuple{VORN_FIELD(vorn_address),
                      VORN_FIELD(protocol_pubkey),
                      VORN_FIELD(network_pubkey),
                      VORN_FIELD(worker_pubkey),
                      VORN_FIELD(net_address),
                      VORN_FIELD(p2p_address),
                      VORN_FIELD(primary_address),
                      VORN_FIELD(proxy_address),
                      VORN_FIELD(proof_of_possession),
                      VORN_FIELD(next_epoch_protocol_pubkey),
                      VORN_FIELD(next_epoch_network_pubkey),
                      VORN_FIELD(next_epoch_net_address),
                      VORN_FIELD(next_epoch_p2p_address),
                      VORN_FIELD(next_epoch_primary_address),
                      VORN_FIELD(next_epoch_worker_pubkey),
                      VORN_FIELD(next_epoch_proof_of_possession),
                      VORN_FIELD(next_epoch_proxy_address)};
  }
};

// Joins a validator's metadata with its one staking pool, plus its current and next-epoch
// commission rates.
struct Validator {
  ValidatorMetadata metadata;
  uint64_t voting_power = 0;
  StakingPool staking_pool;
  uint64_t commission_rate = 0;
  uint64_t next_epoch_stake = 0;
  uint64_t next_epoch_commission_rate = 0;

  static constexpr std::string_view kName = "Validator";
  static constexpr auto fields() {
    using S = Validator;
    return std::tuple{VORN_FIELD(metadata),         VORN_FIELD(voting_power),
                      VORN_FIELD(staking_pool),     VORN_FIELD(commission_rate),
                      VORN_FIELD(next_epoch_stake), VORN_FIELD(next_epoch_commission_rate)};
  }
};

// Active and pending validators are vectors and keep their given order. The three maps are ordered
// by key.
struct ValidatorSet {
  uint64_t total_stake = 0;
  std::vector<Validator> validators;  // active
  std::vector<Validator> pending_validators;
  // Holds plain numbers, per the comment indices, and is not checked here against either vector's
  // size.
  std::vector<uint64_t> pending_removals;                  // indices
  // Maps a staking pool id to the validator's address.
  std::map<ObjectID, VornAddress> staking_pool_mappings;   // staking pool → validator
  // Inactive validators are keyed by their staking pool's id, not by address.
  std::map<ObjectID, Validator> inactive_validators;       // by staking pool
  // A count kept per validator address.
  std::map<VornAddress, uint64_t> at_risk_validators;      // validator → count

  static constexpr std::string_view kName = "ValidatorSet";
  static constexpr auto fields() {
    using S = ValidatorSet;
    return std::tuple{VORN_FIELD(total_stake),           VORN_FIELD(validators),
                      VORN_FIELD(pending_validators),    VORN_FIELD(pending_removals),
                      VORN_FIELD(staking_pool_mappings), VORN_FIELD(inactive_validators),
                      VORN_FIELD(at_risk_validators)};
  }
};

// A queued change, holding the same three members, commitments and commit epoch, that ModelV1
// keeps at its top level.
struct PendingModelUpdate {
  ModelWeightsUrlCommitment weights_url_commitment;
  ModelWeightsCommitment weights_commitment;
  uint64_t commit_epoch = 0;

  static constexpr std::string_view kName = "PendingModelUpdate";
  static constexpr auto fields() {
    using S = PendingModelUpdate;
    return std::tuple{VORN_FIELD(weights_url_commitment), VORN_FIELD(weights_commitment), VORN_FIELD(commit_epoch)};
  }
};

// The weights manifest and the embedding may each be absent. Unlike the scalar thresholds, the
// embedding tensor has no fixed shape here.
struct ModelV1 {
  VornAddress owner;
  uint64_t architecture_version = 0;
  ModelWeightsUrlCommitment weights_url_commitment;
  ModelWeightsCommitment weights_commitment;
  uint64_t commit_epoch = 0;
  std::optional<ModelWeightsManifest> weights_manifest;
  std::optional<VornTensor> embedding;
  StakingPool staking_pool;
  uint64_t commission_rate = 0;
  uint64_t next_epoch_commission_rate = 0;
  // Holds a PendingModelUpdate when one exists, next to the current commitments above.
  std::optional<PendingModelUpdate> pending_update;

  static constexpr std::string_view kName = "ModelV1";
  static constexpr auto fields() {
    using S = ModelV1;
    return std::tuple{VORN_FIELD(owner),
                      VORN_FIELD(architecture_version),
                      VORN_FIELD(weights_url_commitment),
                      VORN_FIELD(weights_commitment),
                      VORN_FIELD(commit_epoch),
                      VORN_FIELD(weights_manifest),
                      VORN_FIELD(embedding),
                      VORN_FIELD(staking_pool),
                      VORN_FIELD(commission_rate),
                      VORN_FIELD(next_epoch_commission_rate),
                      VORN_FIELD(pending_update)};
  }
};

// The active, pending and inactive models are three maps keyed by ObjectID. staking_pool_mappings
// maps a pool id back to a model id.
struct ModelRegistry {
  std::map<ObjectID, ModelV1> active_models;  // by model id
  std::map<ObjectID, ModelV1> pending_models;
  std::map<ObjectID, ObjectID> staking_pool_mappings;  // staking pool → model id
  std::map<ObjectID, ModelV1> inactive_models;
  uint64_t total_model_stake = 0;
  // A std::set per reported model, so a reporter listed twice is held once, in key order.
  std::map<ObjectID, std::set<VornAddress>> model_report_records;  // reported model → reporters

  static constexpr std::string_view kName = "ModelRegistry";
  static constexpr auto fields() {
    using S = ModelRegistry;
    return std::tuple{VORN_FIELD(active_models),   VORN_FIELD(pending_models),    VORN_FIELD(staking_pool_mappings),
                      VORN_FIELD(inactive_models), VORN_FIELD(total_model_stake), VORN_FIELD(model_report_records)};
  }
};

// Two amounts: the pool's balance and its per-epoch emission.
struct EmissionPool {
  uint64_t balance = 0;
  uint64_t emission_per_epoch = 0;

  static constexpr std::string_view kName = "EmissionPool";
  static constexpr auto fields() {
    using S = EmissionPool;
    return std::tuple{VORN_FIELD(balance), VORN_FIELD(emission_per_epoch)};
  }
};

struct TargetState {
  // Built as a scalar, shape [1], not as the empty default tensor, so default_state's threshold
  // reads back 0.0 through as_scalar.
  VornTensor distance_threshold = VornTensor::scalar(0.0f);
  uint64_t targets_generated_this_epoch = 0;
  uint64_t hits_this_epoch = 0;
  uint64_t hits_ema = 0;
  uint64_t reward_per_target = 0;

  // A threshold of 0.0 and zero counters.
  static TargetState default_state() { return {}; }

  static constexpr std::string_view kName = "TargetState";
  static constexpr auto fields() {
    using S = TargetState;
    return std::tuple{VORN_FIELD(distance_threshold), VORN_FIELD(targets_generated_this_epoch),
                      VORN_FIELD(hits_this_epoch), VORN_FIELD(hits_ema), VORN_FIELD(reward_per_target)};
  }
};

// The epoch's full state, with 12 members; the tuple below lists them in declaration order, and
// this is the 12-key mapping that SystemState renders.
struct SystemStateV1 {
  uint64_t epoch = 0;
  uint64_t protocol_version = 0;
  ValidatorSet validators;
  SystemParameters parameters;
  uint64_t epoch_start_timestamp_ms = 0;
  // Maps each reported validator to a std::set of reporter addresses, so a repeated report by the
  // same reporter collapses to one.
  std::map<VornAddress, std::set<VornAddress>> validator_report_records;  // reported validator → reporters
  ModelRegistry model_registry;
  EmissionPool emission_pool;
  TargetState target_state;
  // The flag sits next to the two safe-mode accumulators that follow it.
  bool safe_mode = false;
  uint64_t safe_mode_accumulated_fees = 0;
  uint64_t safe_mode_accumulated_emissions = 0;

  static constexpr std::string_view kName = "SystemStateV1";
  static constexpr auto fields() {
    using S = SystemStateV1;
    return std::tuple{VORN_FIELD(epoch),
                      VORN_FIELD(protocol_version),
                      VORN_FIELD(validators),
                      VORN_FIELD(parameters),
                      VORN_FIELD(epoch_start_timestamp_ms),
                      VORN_FIELD(validator_report_records),
                      VORN_FIELD(model_registry),
                      VORN_FIELD(emission_pool),
                      VORN_FIELD(target_state),
                      VORN_FIELD(safe_mode),
                      VORN_FIELD(safe_mode_accumulated_fees),
                      VORN_FIELD(safe_mode_accumulated_emissions)};
  }
};

// Declares the codec that system_state.cc defines.
VORN_DECLARE_RENDERED_CODEC(SystemStateV1)

#undef VORN_FIELD

namespace system_state {
// One row per line, as the table is read.
// clang-format off
#define VORN_SYSTEM_STATE_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  ONE(V1, ::vorn::types::SystemStateV1)
// clang-format on
VORN_TABLE_STRUCTS(VORN_SYSTEM_STATE_TABLE)
}  // namespace system_state

// The versioned state. Only the content of its version is ever rendered: its readable
// form is the 12-key mapping of `SystemStateV1`, without a version key.
struct SystemState {
  static constexpr std::string_view kName = "SystemState";
  // The variant generated from VORN_SYSTEM_STATE_TABLE, whose one row is V1.
  system_state::Variant value;

  // std::get throws std::bad_variant_access when the variant does not hold V1; .value is the
  // SystemStateV1 inside.
  const SystemStateV1& v1() const { return std::get<system_state::V1>(value).value; }
};

// Only a readable form is given for the wrapper; no read or write is declared here.
template <>
struct Codec<SystemState> {
  // Delegates straight to v1, so no version key is added, and a value other than V1 throws through
  // v1().
  static Value readable(const SystemState& v) { return types::readable(v.v1()); }
};

}  // namespace vorn::types
