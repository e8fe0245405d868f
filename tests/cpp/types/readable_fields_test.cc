#include "types/readable_fields.h"

#include <gtest/gtest.h>

#include <functional>

#include "records_fixture.h"

namespace vorn::types {
namespace {

using namespace testing;

// Base58 of 32 bytes 0x11, base64url of 32 bytes 0x01: computed outside this project.
const std::string k11 = "29d2S7vB453rNYFdR5Ycwt7y9haRT5fwVwL9zTmBhfV2";
const std::string kChecksum01 = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE";

Value entry(const std::function<void(Map&)>& op) {
  Map m;
  op(m);
  return Value(std::move(m));
}

TEST(ReadableFields, EachOperationAddsOneEntryInItsTextForm) {
  auto d11 = filled<32>(0x11);
  auto addr = filled<VornAddress>(0xc1);
  auto name = bls_name(1);
  std::string n64 = b64(name.bytes);
  auto metadata_with = [&](bool present) {
    ValidatorMetadata m;
    m.proof_of_possession = bls_signature(1);
    if (present) {
      m.next_epoch_proof_of_possession = bls_signature(2);
      m.next_epoch_protocol_pubkey = bls_key(2);
    }
    return m;
  };
  auto c = *committee(1, {{1, 10000}});
  ledger_error::AuthorityErrors errors{{name, VornError{ledger_error::TimeoutError{}}}};
  ledger_error::EffectsMap effects{{TransactionEffectsDigest{d11}, {{name}, 7}}};
  struct Case {
    std::function<void(Map&)> op;
    std::string expected;  // single quotes stand for double quotes
  } cases[] = {
      {[&](Map& m) { write_digest_field(m, "d", d11); }, "{'d': '" + k11 + "'}"},
      {[&](Map& m) { write_digest_field(m, "d", TransactionDigest{d11}); }, "{'d': '" + k11 + "'}"},
      {[&](Map& m) { write_address_field(m, "a", addr); }, "{'a': '" + hex(rep(0xc1, 32)) + "'}"},
      {[&](Map& m) { write_checksum_field(m, "checksum", *Checksum::from_bytes(rep(1, 32))); },
       "{'checksum': '" + kChecksum01 + "'}"},
      {[&](Map& m) { write_object_type_field(m, "object_type", ObjectType::StakedVorn); },
       "{'object_type': 'StakedVorn'}"},
      {[&](Map& m) { write_aggregate_signature_field(m, "signature", bls_signature(1).bytes()); },
       "{'signature': '" + b64(bls_signature(1).bytes()) + "'}"},
      {[&](Map& m) { write_transaction_fee_field(m, "fee", {1, 2, 3, 6}); },
       "{'fee': {'base_fee': 1, 'operation_fee': 2, 'value_fee': 3, 'total_fee': 6}}"},
      {[&](Map& m) {
         write_id_operation_field(m, "a", ChangeIdOperation::None);
         write_id_operation_field(m, "b", ChangeIdOperation::Created);
         write_id_operation_field(m, "c", ChangeIdOperation::Deleted);
       },
       "{'a': 'None', 'b': 'Created', 'c': 'Deleted'}"},
      {[&](Map& m) {
         write_input_state_field(m, "i", {change_input_state::NotExist{}});
         write_input_state_field(m, "j", {change_input_state::Exist{{Version{3}, ObjectDigest{d11}}, Owner::immutable()}});
       },
       "{'i': 'NotExist', 'j': {'Exist': ((3, '" + k11 + "'), 'Immutable')}}"},
      {[&](Map& m) {
         write_output_state_field(m, "o", {change_output_state::NotExist{}});
         write_output_state_field(m, "p", {change_output_state::ObjectWrite{ObjectDigest{d11}, Owner::address_owner(addr)}});
       },
       "{'o': 'NotExist', 'p': {'ObjectWrite': ('" + k11 + "', {'AddressOwner': '" + hex(rep(0xc1, 32)) + "'})}}"},
      {[&](Map& m) {
         write_network_key_field(m, "k", filled<NetworkPublicKey>(9));
         write_optional_network_key_field(m, "n", std::nullopt);
         write_optional_network_key_field(m, "s", filled<NetworkPublicKey>(9));
       },
       "{'k': '" + b64(rep(9, 32)) + "', 'n': None, 's': '" + b64(rep(9, 32)) + "'}"},
      {[&](Map& m) { write_bls_key_field(m, "authority_key", bls_key(1)); }, "{'authority_key': '" + n64 + "'}"},
      {[&](Map& m) {
         auto md = metadata_with(false);
         write_proof_of_possession_field(m, md);
         write_next_epoch_proof_of_possession_field(m, md);
         write_next_epoch_protocol_pubkey_field(m, md);
       },
       "{'proof_of_possession': '" + b64(bls_signature(1).bytes()) +
           "', 'next_epoch_proof_of_possession': None, 'next_epoch_protocol_pubkey': None}"},
      {[&](Map& m) {
         auto md = metadata_with(true);
         write_next_epoch_proof_of_possession_field(m, md);
         write_next_epoch_protocol_pubkey_field(m, md);
       },
       "{'next_epoch_proof_of_possession': '" + b64(bls_signature(2).bytes()) + "', 'next_epoch_protocol_pubkey': '" +
           b64(bls_key(2).bytes()) + "'}"},
      {[&](Map& m) {
         write_voting_rights_field(m, "voting_rights", c.voting_rights());
         write_expanded_keys_field(m, "expanded_keys", c.expanded_keys());
         write_index_map_field(m, "index_map", c.index_map());
       },
       "{'voting_rights': [('" + n64 + "', 10000)], 'expanded_keys': {'" + n64 + "': '" + n64 +
           "'}, 'index_map': {'" + n64 + "': 0}}"},
      {[&](Map& m) { write_address_variant_field(m, "expected_owner", addr); },
       "{'expected_owner': '" + hex(rep(0xc1, 32)) + "'}"},
      {[&](Map& m) {
         write_optional_address_variant_field(m, "a", std::nullopt);
         write_optional_address_variant_field(m, "b", addr);
       },
       "{'a': None, 'b': '" + hex(rep(0xc1, 32)) + "'}"},
      {[&](Map& m) { write_object_type_variant_field(m, "t", ObjectType::Coin); }, "{'t': 'Coin'}"},
      {[&](Map& m) { write_digest_variant_field(m, "digest", d11); }, "{'digest': '" + k11 + "'}"},
      {[&](Map& m) { write_authority_key_variant_field(m, "signer", name); }, "{'signer': '" + n64 + "'}"},
      {[&](Map& m) { write_authority_errors_variant_field(m, "errors", errors); },
       "{'errors': [('" + n64 + "', 'TimeoutError')]}"},
      {[&](Map& m) { write_effects_map_variant_field(m, "effects_map", effects); },
       "{'effects_map': {'" + k11 + "': (['" + n64 + "'], 7)}}"},
  };
  for (const auto& cs : cases) EXPECT_EQ(to_string(entry(cs.op)), dq(cs.expected));
}

TEST(ReadableFields, WholeValues) {
  EXPECT_EQ(to_string(write_address_variant("AddressOwner", filled<VornAddress>(0xc1))),
            dq("{'AddressOwner': '" + hex(rep(0xc1, 32)) + "'}"));
  EXPECT_EQ(to_string(write_digest_newtype_variant("CheckpointContentsNotFound", filled<32>(0x11))),
            dq("{'CheckpointContentsNotFound': '" + k11 + "'}"));
  EXPECT_EQ(to_string(write_peer_id_newtype_variant("PeerNotFound", filled<PeerId>(0xab))),
            dq("{'PeerNotFound': '" + hex(rep(0xab, 32)) + "'}"));
}

// The operations and the records' own writers give the same values.
TEST(ReadableFields, AgreeWithTheRecordWriters) {
  auto c = *committee(3, {{1, 4000}, {2, 6000}});
  Map m;
  m.add("epoch", Value(uint64_t{3}));
  write_voting_rights_field(m, "voting_rights", c.voting_rights());
  write_expanded_keys_field(m, "expanded_keys", c.expanded_keys());
  write_index_map_field(m, "index_map", c.index_map());
  write_authorities_field(m, "authorities", c.authorities());
  EXPECT_EQ(to_string(Value(std::move(m))), to_string(readable(c)));

  CheckpointSummary s;
  s.end_of_epoch_data = EndOfEpochData{c, 2, {}};
  Map holder;
  write_checkpoint_summary_field(holder, "data", s);
  EXPECT_EQ(to_string(holder.entries[0].second), to_string(readable(s)));
  EXPECT_EQ(to_string(write_peer_id_newtype_variant("PeerNotFound", filled<PeerId>(1))),
            to_string(readable(VornError{ledger_error::PeerNotFound{filled<PeerId>(1)}})));
}

TEST(CertifiedCheckpointSummary, DataAndAuthSignature) {
  CertifiedCheckpointSummary certified;
  certified.data.sequence_number = 5;
  certified.auth_signature.epoch = 4;
  certified.auth_signature.signature = bls_signature(1).bytes();
  certified.auth_signature.signers = {0, 2};
  auto r = readable_certified_checkpoint_summary(certified);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& m = r->as<Map>().entries;
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(std::get<std::string>(m[0].first), "data");
  EXPECT_EQ(std::get<std::string>(m[1].first), "auth_signature");
  EXPECT_EQ(to_string(m[0].second), to_string(readable(certified.data)));
  // Portable bitmap of {0, 2}: cookie 12346, one container, key 0, cardinality 2, offset 16, values.
  std::vector<uint8_t> bitmap{0x3a, 0x30, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 0, 2, 0};
  Map sig;
  sig.add("epoch", Value(uint64_t{4}));
  write_aggregate_signature_field(sig, "signature", certified.auth_signature.signature);
  sig.add("signers_map", Value(Bytes{bitmap}));
  EXPECT_EQ(to_string(m[1].second), to_string(Value(std::move(sig))));
}

}  // namespace
}  // namespace vorn::types
