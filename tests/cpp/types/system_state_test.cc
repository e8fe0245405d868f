/*
 * Checks the readable, Python-style rendering of validator metadata, staking pools, models and a
 * full versioned system state with its validator set, model registry and parameters. Small
 * builders fix every field from a seed byte, and state() combines them into one populated state
 * that three tests render and then inspect by entry position. Reordering fields in the renderer
 * therefore shifts those indices. Expected text comes from the fixture's OpenSSL Base64 and plain
 * hex helpers and from outside constants, written with single quotes and passed through dq.
 */
#include "types/system_state.h"

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace vorn::types {
namespace {

using namespace testing;

// Base58 of 32 bytes 0x11 and 0x22, base64url of 32 bytes 0x01: computed outside this project.
const std::string k11 = "29d2S7vB453rNYFdR5Ycwt7y9haRT5fwVwL9zTmBhfV2";
const std::string k22 = "3JF3sEqM796hk5WFqA6EtmEwJQ9quALszsfJyvXNQKy3";
// 32 bytes in unpadded base64url take 43 characters, because the final two bytes make three
// characters instead of a padded four.
const std::string kChecksum01 = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE";

// Addresses render as bare lowercase hex and object ids carry a "0x" prefix; these helpers build
// both expected forms.
std::string addr(uint8_t b) { return hex(rep(b, 32)); }
std::string oid(uint8_t b) { return "0x" + hex(rep(b, 32)); }
Multiaddr maddr(const char* text) { return *Multiaddr::from_str(text); }

// Collects a map's keys in rendering order. It expects a Map with string keys, and std::get throws
// on an integer key.
std::vector<std::string> keys_of(const Value& v) {
  std::vector<std::string> out;
  for (const auto& [k, x] : v.as<Map>().entries) out.push_back(std::get<std::string>(k));
  return out;
}

// Current keys derive from the seed and next-epoch ones from seed + 10, so they differ. The
// next-epoch network key, p2p, primary, worker and proxy fields stay unset and render as None.
ValidatorMetadata metadata(uint8_t seed) {
  ValidatorMetadata m;
  m.vorn_address = filled<VornAddress>(seed);
  m.protocol_pubkey = bls_key(seed);
  m.network_pubkey = filled<NetworkPublicKey>(static_cast<uint8_t>(seed + 1));
  m.worker_pubkey = filled<NetworkPublicKey>(static_cast<uint8_t>(seed + 2));
  m.net_address = maddr("/ip4/10.0.0.1/tcp/8080");
  m.p2p_address = maddr("/ip4/10.0.0.1/udp/8084");
  m.primary_address = maddr("/dns/validator.example/udp/8081");
  m.proxy_address = maddr("/ip4/10.0.0.1/tcp/8090/http");
  m.proof_of_possession = bls_signature(seed);
  m.next_epoch_protocol_pubkey = bls_key(static_cast<uint8_t>(seed + 10));
  m.next_epoch_net_address = maddr("/ip4/10.0.0.2/tcp/8080");
  m.next_epoch_proof_of_possession = bls_signature(static_cast<uint8_t>(seed + 10));
  return m;
}

// Exchange rates are given with epoch 3 before epoch 0, yet the rendered map lists 0 first.
// activation_epoch and both pending withdrawals keep their defaults, which render as None and 0.
StakingPool pool(uint8_t seed) {
  StakingPool p;
  p.id = filled<ObjectID>(seed);
  p.deactivation_epoch = 9;
  p.vorn_balance = 1000;
  p.rewards_pool = 10;
  p.pool_token_balance = 990;
  p.exchange_rates = {{3, {1010, 1000}}, {0, {1, 1}}};
  p.pending_stake = 5;
  return p;
}

TEST(SystemState, ValidatorMetadataForms) {
  auto m = metadata(1);
  EXPECT_EQ(to_string(readable(m)),
            dq("{'vorn_address': '" + addr(1) + "', 'protocol_pubkey': '" + b64(bls_key(1).bytes()) +
               "', 'network_pubkey': '" + b64(rep(2, 32)) + "', 'worker_pubkey': '" + b64(rep(3, 32)) +
               "', 'net_address': '/ip4/10.0.0.1/tcp/8080', 'p2p_address': '/ip4/10.0.0.1/udp/8084', "
               "'primary_address': '/dns/validator.example/udp/8081', 'proxy_address': '/ip4/10.0.0.1/tcp/8090/http', "
               "'proof_of_possession': '" +
               b64(bls_signature(1).bytes()) + "', 'next_epoch_protocol_pubkey': '" + b64(bls_key(11).bytes()) +
               "', 'next_epoch_network_pubkey': None, 'next_epoch_net_address': "
               "'/ip4/10.0.0.2/tcp/8080', 'next_epoch_p2p_address': None, 'next_epoch_primary_address': None, "
               "'next_epoch_worker_pubkey': None, 'next_epoch_proof_of_possession': '" +
               b64(bls_signature(11).bytes()) + "', 'next_epoch_proxy_address': None}"));
  EXPECT_EQ(b64(bls_signature(1).bytes()).size(), 64u);  // 48 bytes
  EXPECT_EQ(b64(bls_key(1).bytes()).size(), 128u);       // 96 bytes
}

TEST(SystemState, StakingPoolForms) {
  EXPECT_EQ(to_string(readable(pool(0x33))),
            dq("{'id': '" + oid(0x33) +
               "', 'activation_epoch': None, 'deactivation_epoch': 9, 'vorn_balance': 1000, "
               "'rewards_pool': 10, 'pool_token_balance': 990, 'exchange_rates': {0: {'vorn_amount': 1, "
               "'pool_token_amount': 1}, 3: {'vorn_amount': 1010, 'pool_token_amount': 1000}}, 'pending_stake': 5, "
               "'pending_total_vorn_withdraw': 0, 'pending_pool_token_withdraw': 0}"));
  // Epoch keys stay integers.
  auto v = readable(pool(0x33));
  // Entry 6 is exchange_rates, and its first key must be the integer 0, not a string.
  EXPECT_TRUE(std::holds_alternative<uint64_t>(v.as<Map>().entries[6].second.as<Map>().entries[0].first));
}

// with_extras switches between every optional model field absent (None) and every one present. The
// pending update swaps the 0x11 and 0x22 commitments of the main record so the two can be told
// apart.
ModelV1 model(uint8_t seed, bool with_extras) {
  ModelV1 m;
  m.owner = filled<VornAddress>(seed);
  m.architecture_version = 2;
  m.weights_url_commitment = filled<ModelWeightsUrlCommitment>(0x11);
  m.weights_commitment = filled<ModelWeightsCommitment>(0x22);
  m.commit_epoch = 4;
  m.staking_pool = pool(static_cast<uint8_t>(seed + 1));
  m.commission_rate = 250;
  m.next_epoch_commission_rate = 300;
  if (with_extras) {
    auto checksum = *Checksum::from_bytes(rep(1, 32));
    // The URL is given with an uppercase scheme and host, and the expected text shows it
    // lowercased with a trailing slash.
    m.weights_manifest = ModelWeightsManifest{Manifest::v1(*ManifestUrl::parse("HTTPS://Example.COM"), checksum, 1024),
                                              DecryptionKey{filled<32>(7)}};
    m.embedding = *VornTensor::create({1.0f, -2.0f}, {2});
    m.pending_update = PendingModelUpdate{filled<ModelWeightsUrlCommitment>(0x22), filled<ModelWeightsCommitment>(0x11),
                                          5};
  }
  return m;
}

TEST(SystemState, ModelForms) {
  std::string common = "{'owner': '" + addr(0x40) + "', 'architecture_version': 2, 'weights_url_commitment': '" + k11 +
                       "', 'weights_commitment': '" + k22 + "', 'commit_epoch': 4, ";
  // model(0x40) builds its pool from seed 0x41, so this is the text of the pool the model holds.
  // It is already rendered output and is therefore joined outside dq.
  std::string pool_text = to_string(readable(pool(0x41)));
  EXPECT_EQ(to_string(readable(model(0x40, false))),
            dq(common + "'weights_manifest': None, 'embedding': None, 'staking_pool': ") + pool_text +
                dq(", 'commission_rate': 250, 'next_epoch_commission_rate': 300, 'pending_update': None}"));
  // The decryption key renders as a Python bytes literal of 32 \x07 escapes. Its single quotes are
  // real, so this piece stays outside dq.
  std::string key_bytes;
  for (int i = 0; i < 32; ++i) key_bytes += "\\x07";
  // The embedding bytes are the little-endian float32 encodings of 1.0 (00 00 80 3f) and -2.0 (00
  // 00 00 c0), written as decimals.
  EXPECT_EQ(to_string(readable(model(0x40, true))),
            dq(common +
               "'weights_manifest': {'manifest': {'V1': {'url': 'https://example.com/', 'metadata': {'V1': "
               "{'checksum': '" +
               kChecksum01 + "', 'size': 1024}}}}, 'decryption_key': ") +
                "b'" + key_bytes + "'" +
                dq("}, 'embedding': {'dtype': 0, 'bytes': [0, 0, 128, 63, 0, 0, 0, 192], 'shape': [2]}, "
                   "'staking_pool': ") +
                pool_text +
                dq(", 'commission_rate': 250, 'next_epoch_commission_rate': 300, 'pending_update': "
                   "{'weights_url_commitment': '" +
                   k22 + "', 'weights_commitment': '" + k11 + "', 'commit_epoch': 5}}"));
}

// One populated state shared by three tests. The same validator appears both in the active list
// and in the inactive map, where it is keyed by pool id 0x32.
SystemState state() {
  SystemStateV1 s;
  s.epoch = 8;
  s.protocol_version = 3;
  Validator v{metadata(1), 10000, pool(0x31), 200, 5000, 210};
  s.validators.total_stake = 5000;
  s.validators.validators = {v};
  s.validators.pending_removals = {0};
  s.validators.staking_pool_mappings = {{filled<ObjectID>(0x31), filled<VornAddress>(1)}};
  s.validators.inactive_validators = {{filled<ObjectID>(0x32), v}};
  s.validators.at_risk_validators = {{filled<VornAddress>(2), 3}};
  s.parameters.epoch_duration_ms = 86400000;
  s.parameters.target_initial_distance_threshold = VornTensor::scalar(0.5f);
  s.epoch_start_timestamp_ms = 1700000000000;
  // Reporters inserted out of order come out sorted by address bytes.
  s.validator_report_records[filled<VornAddress>(1)] = {filled<VornAddress>(9), filled<VornAddress>(3),
                                                        filled<VornAddress>(5)};
  s.model_registry.active_models = {{filled<ObjectID>(0x40), model(0x40, false)}};
  s.model_registry.staking_pool_mappings = {{filled<ObjectID>(0x41), filled<ObjectID>(0x40)}};
  s.model_registry.total_model_stake = 1000;
  s.model_registry.model_report_records[filled<ObjectID>(0x40)] = {filled<VornAddress>(4), filled<VornAddress>(2)};
  s.emission_pool = {500, 50};
  s.target_state = TargetState::default_state();
  s.safe_mode = true;
  // The state is wrapped in its V1 alternative, yet the readable form shows only the inner fields,
  // with no version key.
  return SystemState{system_state::V1{s}};
}

TEST(SystemState, RendersTheContentWithoutVersionKey) {
  auto v = readable(state());
  // Twelve keys in field order; the two safe-mode accumulators are never set here yet still
  // appear.
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"epoch", "protocol_version", "validators", "parameters",
                                                  "epoch_start_timestamp_ms", "validator_report_records",
                                                  "model_registry", "emission_pool", "target_state", "safe_mode",
                                                  "safe_mode_accumulated_fees", "safe_mode_accumulated_emissions"}));
  // Entry 5 holds the report records, entry 7 the emission pool and entry 8 the default target
  // state, whose zero scalar threshold renders as four zero bytes with shape [1].
  const auto& e = v.as<Map>().entries;
  EXPECT_EQ(to_string(e[5].second),
            dq("{'" + addr(1) + "': ['" + addr(3) + "', '" + addr(5) + "', '" + addr(9) + "']}"));
  EXPECT_EQ(to_string(e[7].second), dq("{'balance': 500, 'emission_per_epoch': 50}"));
  EXPECT_EQ(to_string(e[8].second),
            dq("{'distance_threshold': {'dtype': 0, 'bytes': [0, 0, 0, 0], 'shape': [1]}, "
               "'targets_generated_this_epoch': 0, 'hits_this_epoch': 0, 'hits_ema': 0, 'reward_per_target': 0}"));
  // Booleans render as Python's True and False.
  EXPECT_EQ(to_string(e[9].second), "True");
}

TEST(SystemState, ValidatorSetAndRegistryMappings) {
  auto v = readable(state());
  const auto& set = v.as<Map>().entries[2].second;
  EXPECT_EQ(keys_of(set),
            (std::vector<std::string>{"total_stake", "validators", "pending_validators", "pending_removals",
                                      "staking_pool_mappings", "inactive_validators", "at_risk_validators"}));
  const auto& s = set.as<Map>().entries;
  // at(0) throws, rather than reading past the end, if the rendered list is empty.
  const auto& validator = s[1].second.as<List>().items.at(0);
  EXPECT_EQ(keys_of(validator), (std::vector<std::string>{"metadata", "voting_power", "staking_pool", "commission_rate",
                                                          "next_epoch_stake", "next_epoch_commission_rate"}));
  // The nested metadata keeps all 17 of its keys, including the unset ones.
  EXPECT_EQ(keys_of(validator.as<Map>().entries[0].second).size(), 17u);
  EXPECT_EQ(to_string(s[2].second), "[]");
  // pending_removals renders the index 0 as a plain integer list.
  EXPECT_EQ(to_string(s[3].second), "[0]");
  // Pool ids carry "0x", validator addresses do not.
  EXPECT_EQ(to_string(s[4].second), dq("{'" + oid(0x31) + "': '" + addr(1) + "'}"));
  EXPECT_EQ(keys_of(s[5].second), std::vector<std::string>{oid(0x32)});
  EXPECT_EQ(to_string(s[6].second), dq("{'" + addr(2) + "': 3}"));

  const auto& registry = v.as<Map>().entries[6].second;
  EXPECT_EQ(keys_of(registry),
            (std::vector<std::string>{"active_models", "pending_models", "staking_pool_mappings", "inactive_models",
                                      "total_model_stake", "model_report_records"}));
  const auto& r = registry.as<Map>().entries;
  EXPECT_EQ(keys_of(r[0].second), std::vector<std::string>{oid(0x40)});
  // An active model renders all 11 of its keys.
  EXPECT_EQ(keys_of(r[0].second.as<Map>().entries[0].second).size(), 11u);
  EXPECT_EQ(to_string(r[1].second), "{}");
  EXPECT_EQ(to_string(r[2].second), dq("{'" + oid(0x41) + "': '" + oid(0x40) + "'}"));
  EXPECT_EQ(to_string(r[5].second), dq("{'" + oid(0x40) + "': ['" + addr(2) + "', '" + addr(4) + "']}"));
}

TEST(SystemState, ParametersInOrderWithScalarThresholds) {
  auto v = readable(state());
  const auto& p = v.as<Map>().entries[3].second;
  auto keys = keys_of(p);
  // ASSERT guards the indexing of keys up to 28.
  ASSERT_EQ(keys.size(), 29u);
  EXPECT_EQ(keys[0], "epoch_duration_ms");
  EXPECT_EQ(keys[15], "target_initial_distance_threshold");
  EXPECT_EQ(keys[20], "target_max_distance_threshold");
  EXPECT_EQ(keys[21], "target_min_distance_threshold");
  EXPECT_EQ(keys[28], "max_submission_data_size");
  // 0.5f as a little-endian float32 is 00 00 00 3f, so the scalar threshold renders as those four
  // bytes with shape [1].
  EXPECT_EQ(to_string(p.as<Map>().entries[15].second), dq("{'dtype': 0, 'bytes': [0, 0, 0, 63], 'shape': [1]}"));
}

// A default-constructed state renders empty maps, a zero model stake and safe_mode False rather
// than leaving anything out.
TEST(SystemState, EmptyRegistryAndRecords) {
  SystemStateV1 s;
  auto v = readable(SystemState{system_state::V1{s}});
  const auto& e = v.as<Map>().entries;
  EXPECT_EQ(to_string(e[5].second), "{}");
  EXPECT_EQ(to_string(e[6].second),
            dq("{'active_models': {}, 'pending_models': {}, 'staking_pool_mappings': {}, 'inactive_models': {}, "
               "'total_model_stake': 0, 'model_report_records': {}}"));
  EXPECT_EQ(to_string(e[9].second), "False");
}

}  // namespace
}  // namespace vorn::types
