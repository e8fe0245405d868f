/*
 * Checks conversion of validators, validator sets, staking pools, system parameters, emission
 * pools, target states and report records, pinning which check fails first and the exact rendered
 * text. Most tests take a complete message from wire_fixtures.h, damage or clear fields, and
 * compare error_text of the failure. Absent fields render as "Missing <field>", bad values as
 * "Invalid <field>: <description>", "Invalid VornAddress" or "Invalid ObjectID". Nested errors
 * pass through unprefixed. Maps are read in key order, and a later key for the same value replaces
 * an earlier one.
 */
#include "convert/validators_staking.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "convert/plain_text_rules.h"
#include "wire_fixtures.h"

namespace vorn::convert {
namespace {

using namespace testing;
using google::protobuf::FieldDescriptor;

// Shared description for every key and proof-of-possession decoding failure below, so those cases
// differ only in the field named.
const std::string kInvalidValue = "Invalid value was given to the function";

template <class R>
std::string error_of(const R& result) {
  // Success renders as "<converted>" so a missed failure still prints a comparable string.
  if (result.ok()) return "<converted>";
  return error_text(result.error());
}

// Clears the named fields of a message by reflection.
template <class M>
void clear(M& message, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const FieldDescriptor* field = M::descriptor()->FindFieldByName(name);
    // Asserting the lookup turns a misspelt name into a failure instead of silently clearing
    // nothing. The ASSERT returns from this helper only.
    ASSERT_NE(field, nullptr) << name;
    M::GetReflection()->ClearField(&message, field);
  }
}

// For each required field in check order: with it and every later required field absent,
// the error names it.
template <class M, class Convert>
void expect_missing_in_order(const M& complete, const std::vector<std::string>& required, Convert convert) {
  // The complete message must convert, otherwise a later "Missing" text could come from a field
  // outside the list. A failure here leaves only the helper, not the test.
  ASSERT_TRUE(convert(complete).ok()) << error_of(convert(complete));
  for (size_t i = 0; i < required.size(); ++i) {
    M message = complete;
    // Clears the suffix from index i. With {a, b, c} and i = 1 it clears b and c and expects
    // "Missing b", proving b is checked before c.
    clear(message, std::vector<std::string>(required.begin() + static_cast<long>(i), required.end()));
    EXPECT_EQ(error_of(convert(message)), "Missing " + required[i]);
  }
}

TEST(SystemParameters, EveryFieldRequiredInWireOrder) {
  std::vector<std::string> names;
  // Names come from the descriptor in declaration order, so every field must be required and
  // checked in that order. The count of 29 makes an added field fail the test.
  for (int i = 0; i < rpc::SystemParameters::descriptor()->field_count(); ++i) {
    names.push_back(rpc::SystemParameters::descriptor()->field(i)->name());
  }
  ASSERT_EQ(names.size(), 29u);
  expect_missing_in_order(wire_parameters(), names, system_parameters_from_wire);
  auto p = wire_parameters();
  clear(p, {"max_submission_data_size"});
  EXPECT_EQ(error_of(system_parameters_from_wire(p)), "Missing max_submission_data_size");
  p = wire_parameters();
  clear(p, {"epoch_duration_ms", "base_fee"});
  // With two fields cleared, the one earlier in declaration order is reported.
  EXPECT_EQ(error_of(system_parameters_from_wire(p)), "Missing epoch_duration_ms");
}

TEST(SystemParameters, ValuesCopiedAndFloatsBecomeScalars) {
  auto wire = wire_parameters();
  // Zero is a present float and converts to scalar 0, and UINT64_MAX is copied without narrowing.
  wire.set_target_min_distance_threshold(0.0f);
  wire.set_epoch_duration_ms(UINT64_MAX);
  auto p = system_parameters_from_wire(wire);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->epoch_duration_ms, UINT64_MAX);
  // 1030, 4.0 and 5.25 are the values wire_parameters() sets. Float fields are read back through
  // as_scalar().
  EXPECT_EQ(p->max_submission_data_size, 1030u);
  EXPECT_EQ(*p->target_min_distance_threshold.as_scalar(), 0.0f);
  EXPECT_EQ(*p->target_initial_distance_threshold.as_scalar(), 4.0f);
  EXPECT_EQ(*p->target_max_distance_threshold.as_scalar(), 5.25f);
}

TEST(Validator, RequiredFieldsInCheckOrder) {
  // Thirteen required fields. The proxy and next-epoch fields are optional and absent here, as
  // ConvertsFieldsAndOptionals shows.
  expect_missing_in_order(wire_validator(),
                          {"vorn_address", "protocol_pubkey", "network_pubkey", "worker_pubkey", "net_address",
                           "p2p_address", "primary_address", "proof_of_possession", "staking_pool", "voting_power",
                           "commission_rate", "next_epoch_stake", "next_epoch_commission_rate"},
                          validator_from_wire);
}

TEST(Validator, InvalidFieldsWithTheirTexts) {
  const std::string bls_g1 = bls_signature_bytes(3);
  std::string uncompressed_flag_cleared = bls_public_key_bytes(3);
  // Clearing the high bit of the first byte keeps the key's length, yet it must still be rejected,
  // so the check looks at the encoding and not only the size.
  uncompressed_flag_cleared[0] = static_cast<char>(uncompressed_flag_cleared[0] & 0x7f);
  struct Case {
    const char* what;
    std::function<void(rpc::Validator&)> change;
    std::string error;
  } cases[] = {
      {"address", [](auto& v) { v.set_vorn_address("0xzz"); }, "Invalid VornAddress"},
      {"address empty", [](auto& v) { v.set_vorn_address(""); }, "Invalid VornAddress"},
      {"protocol key 48 bytes", [&](auto& v) { v.set_protocol_pubkey(bls_g1); },
       "Invalid protocol_pubkey: " + kInvalidValue},
      {"protocol key 96 bytes, top bit clear", [&](auto& v) { v.set_protocol_pubkey(uncompressed_flag_cleared); },
       "Invalid protocol_pubkey: " + kInvalidValue},
      {"network key 31 bytes", [](auto& v) { v.set_network_pubkey(std::string(31, '\1')); },
       "Invalid network_pubkey: " + kInvalidValue},
      {"network key not a point", [](auto& v) { v.set_network_pubkey(ed25519_non_point()); },
       "Invalid network_pubkey: " + kInvalidValue},
      {"worker key empty", [](auto& v) { v.set_worker_pubkey(""); }, "Invalid worker_pubkey: " + kInvalidValue},
      {"net address", [](auto& v) { v.set_net_address("/ip4/1.2.3.4/tcp/65536"); },
       "Invalid net_address: invalid multiaddr"},
      {"p2p address", [](auto& v) { v.set_p2p_address("/carrier-pigeon/1"); },
       "Invalid p2p_address: unknown protocol string: carrier-pigeon"},
      {"primary address", [](auto& v) { v.set_primary_address("ip4"); }, "Invalid primary_address: invalid multiaddr"},
      {"next protocol key", [](auto& v) { v.set_next_epoch_protocol_pubkey(""); },
       "Invalid next_epoch_protocol_pubkey: " + kInvalidValue},
      {"next network key", [](auto& v) { v.set_next_epoch_network_pubkey("x"); },
       "Invalid next_epoch_network_pubkey: " + kInvalidValue},
      {"next worker key", [](auto& v) { v.set_next_epoch_worker_pubkey(ed25519_non_point()); },
       "Invalid next_epoch_worker_pubkey: " + kInvalidValue},
      {"next net address", [](auto& v) { v.set_next_epoch_net_address("/x"); },
       "Invalid next_epoch_net_address: unknown protocol string: x"},
      {"next p2p address", [](auto& v) { v.set_next_epoch_p2p_address("/tcp"); },
       "Invalid next_epoch_p2p_address: invalid multiaddr"},
      {"next primary address", [](auto& v) { v.set_next_epoch_primary_address("/udp/x"); },
       "Invalid next_epoch_primary_address: invalid multiaddr"},
      {"proxy address", [](auto& v) { v.set_proxy_address("/http/x"); },
       "Invalid proxy_address: unknown protocol string: x"},
      {"next proxy address", [](auto& v) { v.set_next_epoch_proxy_address("nope"); },
       "Invalid next_epoch_proxy_address: invalid multiaddr"},
      {"proof of possession is a G2 key", [](auto& v) { v.set_proof_of_possession(bls_public_key_bytes(2)); },
       "Invalid proof_of_possession: " + kInvalidValue},
      {"next proof of possession", [](auto& v) { v.set_next_epoch_proof_of_possession(std::string(48, '\0')); },
       "Invalid next_epoch_proof_of_possession: " + kInvalidValue},
      {"staking pool error passes unchanged", [](auto& v) { v.mutable_staking_pool()->clear_id(); }, "Missing id"},
      // Order: a bad next-epoch key is met before the absent proof of possession.
      {"next key before proof",
       [](auto& v) {
         v.set_next_epoch_network_pubkey("x");
         v.clear_proof_of_possession();
       },
       "Invalid next_epoch_network_pubkey: " + kInvalidValue},
      {"proof before voting power",
       [](auto& v) {
         v.clear_proof_of_possession();
         v.clear_voting_power();
       },
       "Missing proof_of_possession"},
      {"address before everything",
       [](auto& v) {
         v.set_vorn_address("zz");
         v.clear_protocol_pubkey();
         v.clear_staking_pool();
       },
       "Invalid VornAddress"},
  };
  // Each case changes a fresh wire_validator(). Texts name the field, except the address, which
  // reports "Invalid VornAddress". Multiaddr errors carry the parser's description: "/http/x"
  // fails with "unknown protocol string: x", so x is taken as a protocol name.
  for (const auto& c : cases) {
    auto v = wire_validator();
    c.change(v);
    // The last three cases have several faults. They show next-epoch keys are checked before
    // proof_of_possession is required, proof_of_possession before voting_power, and the address
    // before everything else.
    EXPECT_EQ(error_of(validator_from_wire(v)), c.error) << c.what;
  }
}

TEST(Validator, ConvertsFieldsAndOptionals) {
  auto wire = wire_validator(4);
  auto v = validator_from_wire(wire);
  ASSERT_TRUE(v.ok()) << error_of(v);
  EXPECT_EQ(v->metadata.vorn_address.to_hex(), hex_address(4));
  EXPECT_EQ(std::string(v->metadata.protocol_pubkey.bytes().begin(), v->metadata.protocol_pubkey.bytes().end()),
            bls_public_key_bytes(4));
  EXPECT_EQ(std::string(v->metadata.network_pubkey.bytes.begin(), v->metadata.network_pubkey.bytes.end()),
            ed25519_key_bytes(4));
  EXPECT_EQ(v->metadata.primary_address.to_string(), "/dns/validator.example/udp/8082");
  // Absent optionals take two forms: proxy_address converts to an empty address, while next-epoch
  // fields become empty optionals.
  EXPECT_TRUE(v->metadata.proxy_address.is_empty());
  EXPECT_FALSE(v->metadata.next_epoch_net_address.has_value());
  EXPECT_FALSE(v->metadata.next_epoch_protocol_pubkey.has_value());
  EXPECT_EQ(v->voting_power, 10000u);
  EXPECT_EQ(v->commission_rate, 200u);
  EXPECT_EQ(v->next_epoch_stake, 1000u);
  EXPECT_EQ(v->next_epoch_commission_rate, 300u);
  EXPECT_EQ(v->staking_pool.vorn_balance, 100u);

  // Setting the optional fields makes each appear converted, with addresses rendered back to the
  // same text.
  wire.set_proxy_address("/ip4/10.0.0.1/tcp/9000");
  wire.set_next_epoch_net_address("/ip4/10.0.0.2/tcp/1");
  wire.set_next_epoch_protocol_pubkey(bls_public_key_bytes(9));
  wire.set_next_epoch_worker_pubkey(ed25519_key_bytes(9));
  wire.set_next_epoch_proof_of_possession(bls_signature_bytes(9));
  v = validator_from_wire(wire);
  ASSERT_TRUE(v.ok()) << error_of(v);
  EXPECT_EQ(v->metadata.proxy_address.to_string(), "/ip4/10.0.0.1/tcp/9000");
  EXPECT_EQ(v->metadata.next_epoch_net_address->to_string(), "/ip4/10.0.0.2/tcp/1");
  EXPECT_TRUE(v->metadata.next_epoch_protocol_pubkey.has_value());
  EXPECT_TRUE(v->metadata.next_epoch_worker_pubkey.has_value());
  EXPECT_TRUE(v->metadata.next_epoch_proof_of_possession.has_value());
  // Small-order Ed25519 points decompress and are accepted (the identity: y = 1).
  std::string identity(32, '\0');
  // Ed25519 encodes y little-endian, so byte 0 = 1 with the rest zero is y = 1.
  identity[0] = 1;
  wire.set_network_pubkey(identity);
  EXPECT_TRUE(validator_from_wire(wire).ok());
}

TEST(ValidatorSet, OrderOfChecksAndNestedTexts) {
  auto set = wire_validator_set();
  auto second = wire_validator(2);
  second.clear_vorn_address();
  *set.add_validators() = second;
  set.clear_total_stake();
  // The added validator lacks its address and total_stake is cleared too, yet the validator's
  // unprefixed error wins, so validators are checked before total_stake.
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Missing vorn_address");

  set = wire_validator_set();
  set.clear_total_stake();
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Missing total_stake");

  set = wire_validator_set();
  auto pending = wire_validator(3);
  pending.set_net_address("bad");
  *set.add_pending_validators() = pending;
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Invalid net_address: invalid multiaddr");

  set = wire_validator_set();
  (*set.mutable_inactive_validators())["zz"] = rpc::Validator();
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Invalid ObjectID");
  set = wire_validator_set();
  (*set.mutable_inactive_validators())["0x5"] = rpc::Validator();
  // Inactive-validator keys are parsed as ObjectIDs before their values. "zz" fails on the key,
  // while valid "0x5" with an empty validator fails on its first required field.
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Missing vorn_address");

  set = wire_validator_set();
  (*set.mutable_staking_pool_mappings())["0x1"] = "0xzz";
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Invalid VornAddress");
  set = wire_validator_set();
  (*set.mutable_staking_pool_mappings())["nohex"] = "0xzz";
  // Mapping keys are ObjectIDs and values VornAddresses. With both bad, "nohex" shows the key is
  // checked first.
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Invalid ObjectID");

  set = wire_validator_set();
  (*set.mutable_at_risk_validators())["0xq"] = 1;
  // At-risk keys are parsed as VornAddresses, so a bad key reports the address type.
  EXPECT_EQ(error_of(validator_set_from_wire(set)), "Invalid VornAddress");
}

TEST(ValidatorSet, MapsInKeyOrderLaterWins) {
  auto set = wire_validator_set();
  (*set.mutable_at_risk_validators())["0x01"] = 5;
  (*set.mutable_at_risk_validators())["0x1"] = 7;
  (*set.mutable_at_risk_validators())["0x2"] = 9;
  (*set.mutable_staking_pool_mappings())["0x1"] = "0x3";
  (*set.mutable_staking_pool_mappings())["0x0001"] = "0x4";  // sorts first, so 0x1 wins
  (*set.mutable_inactive_validators())["0x" + hex_address(8)] = wire_validator(8);
  (*set.mutable_inactive_validators())["0x8"] = wire_validator(9);  // the same id, later in key order
  set.add_pending_removals(3);
  set.add_pending_removals(1);
  set.add_pending_removals(3);
  // Keys are read in text order, so of two spellings of one address the one that sorts later wins.
  // "0x01" < "0x1" leaves 7, and "0x0001" < "0x1" leaves mapping 0x3. The full form of 8 sorts
  // before "0x8", so validator 9 survives.
  auto v = validator_set_from_wire(set);
  ASSERT_TRUE(v.ok()) << error_of(v);
  ASSERT_EQ(v->at_risk_validators.size(), 2u);
  EXPECT_EQ(v->at_risk_validators.begin()->first.to_hex(), hex_address(1));
  EXPECT_EQ(v->at_risk_validators.begin()->second, 7u);
  ASSERT_EQ(v->staking_pool_mappings.size(), 1u);
  EXPECT_EQ(v->staking_pool_mappings.begin()->second.to_hex(), hex_address(3));
  ASSERT_EQ(v->inactive_validators.size(), 1u);
  EXPECT_EQ(v->inactive_validators.begin()->second.metadata.vorn_address.to_hex(), hex_address(9));
  // Pending removals stay a list: order and the repeated 3 are kept.
  EXPECT_EQ(v->pending_removals, (std::vector<uint64_t>{3, 1, 3}));
  EXPECT_EQ(v->total_stake, 10000u);
  EXPECT_EQ(v->validators.size(), 1u);

  rpc::ValidatorSet empty;
  // total_stake must be present even when zero, since clearing it fails. Every collection then
  // converts to empty.
  empty.set_total_stake(0);
  auto e = validator_set_from_wire(empty);
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->validators.empty() && e->pending_validators.empty() && e->inactive_validators.empty() &&
              e->at_risk_validators.empty() && e->staking_pool_mappings.empty() && e->pending_removals.empty());
}

TEST(StakingPool, ChecksInOrder) {
  expect_missing_in_order(wire_staking_pool(),
                          {"id", "vorn_balance", "rewards_pool", "pool_token_balance", "pending_stake",
                           "pending_total_vorn_withdraw", "pending_pool_token_withdraw"},
                          staking_pool_from_wire);
  auto pool = wire_staking_pool();
  pool.set_id("0xg");
  EXPECT_EQ(error_of(staking_pool_from_wire(pool)), "Invalid ObjectID");

  // The id before the exchange rates; the rates before the balances.
  pool = wire_staking_pool();
  pool.clear_id();
  (*pool.mutable_exchange_rates())[1] = rpc::PoolTokenExchangeRate();
  // With the id absent and a rate with no fields, the id is reported, so it is checked before the
  // rates.
  EXPECT_EQ(error_of(staking_pool_from_wire(pool)), "Missing id");
  pool = wire_staking_pool();
  pool.clear_vorn_balance();
  (*pool.mutable_exchange_rates())[4].set_vorn_amount(1);
  // With vorn_balance absent and rate 4 lacking pool_token_amount, the rate's unprefixed error
  // wins, so rates come before the balances.
  EXPECT_EQ(error_of(staking_pool_from_wire(pool)), "Missing pool_token_amount");

  // Epochs in numeric order: 9 is met before 10 (which sorts first as text).
  pool = wire_staking_pool();
  (*pool.mutable_exchange_rates())[10].set_pool_token_amount(1);
  (*pool.mutable_exchange_rates())[9].set_vorn_amount(1);
  // Epoch 10 would report "Missing vorn_amount" and epoch 9 "Missing pool_token_amount". Getting
  // the latter shows integer keys are visited numerically.
  EXPECT_EQ(error_of(staking_pool_from_wire(pool)), "Missing pool_token_amount");
}

TEST(StakingPool, ConvertsRatesAndOptionalEpochs) {
  auto wire = wire_staking_pool(6);
  auto pool = staking_pool_from_wire(wire);
  ASSERT_TRUE(pool.ok());
  EXPECT_FALSE(pool->activation_epoch.has_value());
  EXPECT_FALSE(pool->deactivation_epoch.has_value());
  EXPECT_EQ(pool->id.to_hex(), hex_address(6));

  // Epoch 0 is a present value, distinct from the absent optionals above.
  wire.set_activation_epoch(0);
  wire.set_deactivation_epoch(12);
  for (uint64_t epoch : {UINT64_MAX, uint64_t{0}, uint64_t{10}, uint64_t{9}}) {
    auto& rate = (*wire.mutable_exchange_rates())[epoch];
    rate.set_vorn_amount(epoch);
    // For epoch UINT64_MAX, epoch + 1 wraps to 0 in unsigned arithmetic, and the comparison below
    // wraps the same way.
    rate.set_pool_token_amount(epoch + 1);
  }
  pool = staking_pool_from_wire(wire);
  ASSERT_TRUE(pool.ok()) << error_of(pool);
  EXPECT_EQ(pool->activation_epoch, 0u);
  EXPECT_EQ(pool->deactivation_epoch, 12u);
  std::vector<uint64_t> epochs;
  for (const auto& [epoch, rate] : pool->exchange_rates) {
    epochs.push_back(epoch);
    EXPECT_EQ(rate.vorn_amount, epoch);
    EXPECT_EQ(rate.pool_token_amount, epoch + 1);
  }
  // Rates come back in numeric order, UINT64_MAX last.
  EXPECT_EQ(epochs, (std::vector<uint64_t>{0, 9, 10, UINT64_MAX}));
}

TEST(EmissionAndTarget, RequiredInOrder) {
  // Emission pools need two fields and target states five, each checked in the listed order.
  // distance_threshold becomes a scalar like the system-parameter floats.
  expect_missing_in_order(wire_emission_pool(), {"balance", "emission_per_epoch"}, emission_pool_from_wire);
  expect_missing_in_order(wire_target_state(),
                          {"distance_threshold", "targets_generated_this_epoch", "hits_this_epoch", "hits_ema",
                           "reward_per_target"},
                          target_state_from_wire);
  auto target = target_state_from_wire(wire_target_state());
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(*target->distance_threshold.as_scalar(), 0.5f);
  EXPECT_EQ(target->reward_per_target, 4u);
  auto pool = emission_pool_from_wire(wire_emission_pool());
  EXPECT_EQ(pool->balance, 7u);
  EXPECT_EQ(pool->emission_per_epoch, 8u);
}

TEST(ReportRecords, SetsMapsAndFailures) {
  google::protobuf::Map<std::string, rpc::ReporterSet> records;
  auto& twice = records["0x1"];
  twice.add_reporters("0x2");
  // Reporter lists become ordered address sets. "0x2" and hex_address(2) collapse to one entry,
  // and "0x0c" parses as address 12.
  twice.add_reporters(hex_address(2));
  twice.add_reporters("0x0c");
  records["0x" + hex_address(3)];  // empty reporter list
  auto r = report_records_from_wire(records);
  ASSERT_TRUE(r.ok()) << error_of(r);
  ASSERT_EQ(r->size(), 2u);
  const auto& first = r->begin()->second;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first.begin()->to_hex(), hex_address(2));  // ordered by bytes, not list order
  EXPECT_EQ(std::next(first.begin())->to_hex(), hex_address(12));
  EXPECT_TRUE(std::next(r->begin())->second.empty());

  // Two texts of one address: the later in key order wins.
  records.clear();
  records["0x01"].add_reporters("0x5");
  records["0x1"].add_reporters("0x6");
  r = report_records_from_wire(records);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  // Replacement, not merging: a merged set would begin with 5, but it begins with 6, the reporter
  // under "0x1", which sorts after "0x01".
  EXPECT_EQ(r->begin()->second.begin()->to_hex(), hex_address(6));

  records.clear();
  records["0x1"].add_reporters("0xzz");
  EXPECT_EQ(error_of(report_records_from_wire(records)), "Invalid VornAddress");
  records.clear();
  // A key with no reporters is still parsed, so "zz" fails as an address.
  records["zz"];
  EXPECT_EQ(error_of(report_records_from_wire(records)), "Invalid VornAddress");
  // The key is examined before its reporters; entries in key order.
  records.clear();
  records["0x2"].add_reporters("bad");
  records["0x1"].add_reporters("0x1");
  records["0x1"].add_reporters("also bad");
  EXPECT_EQ(error_of(report_records_from_wire(records)), "Invalid VornAddress");
  EXPECT_TRUE(report_records_from_wire({}).ok());
}

}  // namespace
}  // namespace vorn::convert
