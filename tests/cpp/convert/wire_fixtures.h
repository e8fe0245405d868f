// Wire messages that convert cleanly, for the conversion tests to break one field at a
// time: BLS keys and signatures made with blst, Ed25519 keys made from seeds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "crypto/ed25519.h"
#include "support/bls_keys.h"
#include "vorn/rpc/checkpoint.pb.h"
#include "vorn/rpc/committee.pb.h"
#include "vorn/rpc/model.pb.h"
#include "vorn/rpc/staking.pb.h"
#include "vorn/rpc/system_state.pb.h"
#include "vorn/rpc/validator.pb.h"

namespace vorn::convert::testing {

// 96 bytes: a compressed G2 point (a BLS12-381 min-sig public key).
inline std::string bls_public_key_bytes(uint8_t seed) {
  const auto key = vorn::testing::bls_public_key(seed);
  return std::string(key.begin(), key.end());
}

// 48 bytes: a compressed G1 point (a BLS12-381 min-sig signature).
inline std::string bls_signature_bytes(uint8_t seed) {
  const auto signature = vorn::testing::bls_signature(seed, vorn::testing::kBlsSignatureTag);
  return std::string(signature.begin(), signature.end());
}

// 32 bytes: an Ed25519 public key.
inline std::string ed25519_key_bytes(uint8_t seed) {
  std::array<uint8_t, 32> secret;
  secret.fill(seed);
  auto pair = crypto::Ed25519KeyPair::from_seed(std::span<const uint8_t>(secret));
  const auto& key = pair->public_key();
  return std::string(key.begin(), key.end());
}

// 32 bytes that are no Ed25519 point: y = 2 has no x.
inline std::string ed25519_non_point() {
  // Byte 0 is the low byte of the little-endian y coordinate, so these 32 bytes encode y = 2 with
  // the sign bit clear.
  std::string out(32, '\0');
  out[0] = 2;
  return out;
}

// Builds 64 hex digits with no prefix: 62 zeros and then the two lowercase digits of last. For
// example, last = 0xab gives "00…00ab" and last = 1 gives "00…01".
inline std::string hex_address(uint8_t last) {
  static const char* digits = "0123456789abcdef";
  return std::string(62, '0') + digits[last >> 4] + digits[last & 15];
}

inline rpc::StakingPool wire_staking_pool(uint8_t seed = 1) {
  rpc::StakingPool pool;
  // The pool id has the same 64 digits as the validator address built from the same seed, but with
  // a "0x" prefix. The validator address is set without one.
  pool.set_id("0x" + hex_address(seed));
  pool.set_vorn_balance(100);
  pool.set_rewards_pool(2);
  pool.set_pool_token_balance(90);
  pool.set_pending_stake(3);
  pool.set_pending_total_vorn_withdraw(4);
  pool.set_pending_pool_token_withdraw(5);
  return pool;
}

inline rpc::Validator wire_validator(uint8_t seed = 1) {
  rpc::Validator v;
  v.set_vorn_address(hex_address(seed));
  v.set_protocol_pubkey(bls_public_key_bytes(seed));
  v.set_network_pubkey(ed25519_key_bytes(seed));
  // Adding 100 keeps the worker key apart from the network key made from seed. The cast wraps, so
  // seed 156 gives worker seed 0.
  v.set_worker_pubkey(ed25519_key_bytes(static_cast<uint8_t>(seed + 100)));
  v.set_net_address("/ip4/127.0.0.1/tcp/8080");
  v.set_p2p_address("/ip4/127.0.0.1/udp/8081");
  v.set_primary_address("/dns/validator.example/udp/8082");
  v.set_proof_of_possession(bls_signature_bytes(seed));
  *v.mutable_staking_pool() = wire_staking_pool(seed);
  v.set_voting_power(10000);
  v.set_commission_rate(200);
  v.set_next_epoch_stake(1000);
  v.set_next_epoch_commission_rate(300);
  return v;
}

// Sets every field of SystemParameters through reflection, with a value derived from its field
// number. Float fields get 0.25 × number and all other fields get 1000 + number, so field 3 is
// 0.75f if it is a float and 1003 otherwise. No two fields of the same type share a value.
inline rpc::SystemParameters wire_parameters() {
  rpc::SystemParameters p;
  const auto* descriptor = rpc::SystemParameters::descriptor();
  const auto* reflection = rpc::SystemParameters::GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_FLOAT) {
      reflection->SetFloat(&p, field, 0.25f * static_cast<float>(field->number()));
    } else {
      // This branch takes every field that is not a float to be a uint64, so SetUInt64 is used for
      // all of them.
      reflection->SetUInt64(&p, field, 1000 + static_cast<uint64_t>(field->number()));
    }
  }
  return p;
}

inline rpc::ValidatorSet wire_validator_set() {
  rpc::ValidatorSet set;
  *set.add_validators() = wire_validator(1);
  // The total stake equals the voting power of the one validator added above.
  set.set_total_stake(10000);
  return set;
}

inline rpc::EmissionPool wire_emission_pool() {
  rpc::EmissionPool pool;
  pool.set_balance(7);
  pool.set_emission_per_epoch(8);
  return pool;
}

inline rpc::TargetState wire_target_state() {
  rpc::TargetState state;
  // 0.5 is exact in binary floating point, so this value compares equal after a round trip.
  state.set_distance_threshold(0.5f);
  state.set_targets_generated_this_epoch(1);
  state.set_hits_this_epoch(2);
  state.set_hits_ema(3);
  state.set_reward_per_target(4);
  return state;
}

}  // namespace vorn::convert::testing
