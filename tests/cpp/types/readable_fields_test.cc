// The readable forms of the fields of records: each field type adds exactly one entry to
// its record's mapping, in the text form of its own.
#include <gtest/gtest.h>

#include <functional>

#include "records_fixture.h"
#include "types/authority_keys.h"
#include "types/checkpoint.h"
#include "types/committee.h"
#include "types/effects.h"
#include "types/system_state.h"
#include "types/vorn_error.h"

namespace vorn::types {
namespace {

using namespace testing;

// Base58 of 32 bytes 0x11, base64url of 32 bytes 0x01: computed outside this project.
const std::string k11 = "29d2S7vB453rNYFdR5Ycwt7y9haRT5fwVwL9zTmBhfV2";
const std::string kChecksum01 = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE";

// Each case starts from an empty map, so the rendered text holds only the entries that case adds.
Value entry(const std::function<void(Map&)>& op) {
  Map m;
  op(m);
  return Value(std::move(m));
}

TEST(ReadableFields, EachFieldTypeAddsOneEntryInItsTextForm) {
  // A raw 32-byte array of 0x11 serves as the digest of several kinds; its base58 text is k11.
  auto d11 = filled<32>(0x11);
  auto addr = filled<VornAddress>(0xc1);
  auto name = bls_name(1);
  std::string n64 = b64(name.bytes);
  // The proof of possession is always set. The two next-epoch fields are filled only when present
  // is true, and otherwise render as None.
  auto metadata_with = [&](bool present) {
    ValidatorMetadata m;
    m.proof_of_possession = bls_signature(1);
    if (present) {
      m.next_epoch_proof_of_possession = bls_signature(2);
      m.next_epoch_protocol_pubkey = bls_key(2);
    }
    return m;
  };
  // A single-member committee from the fixture. Its index map therefore maps the one name to
  // position 0.
  auto c = *committee(1, {{1, 10000}});
  ledger_error::AuthorityErrors errors{{name, VornError{ledger_error::TimeoutError{}}}};
  // One entry keyed by a transaction-effects digest of 0x11 bytes, holding the signer list with
  // the value 7.
  ledger_error::EffectsMap effects{{TransactionEffectsDigest{d11}, {{name}, 7}}};
  struct Case {
    std::function<void(Map&)> op;
    std::string expected;  // single quotes stand for double quotes
  } cases[] = {
      {[&](Map& m) { m.add("d", readable_digest(d11)); }, "{'d': '" + k11 + "'}"},
      {[&](Map& m) { m.add("d", readable(TransactionDigest{d11})); }, "{'d': '" + k11 + "'}"},
      {[&](Map& m) { m.add("a", readable(addr)); }, "{'a': '" + hex(rep(0xc1, 32)) + "'}"},
      {[&](Map& m) { m.add("checksum", readable(*Checksum::from_bytes(rep(1, 32)))); },
       "{'checksum': '" + kChecksum01 + "'}"},
      {[&](Map& m) { m.add("object_type", readable(ObjectType::StakedVorn)); }, "{'object_type': 'StakedVorn'}"},
      {[&](Map& m) { m.add("signature", readable_aggregate_signature(bls_signature(1).bytes())); },
       "{'signature': '" + b64(bls_signature(1).bytes()) + "'}"},
      {[&](Map& m) {
         // The total is stored as given, here 6 = 1 + 2 + 3, not computed by readable.
         m.add("fee", readable(TransactionFee{1, 2, 3, 6}));
       },
       "{'fee': {'base_fee': 1, 'operation_fee': 2, 'value_fee': 3, 'total_fee': 6}}"},
      {[&](Map& m) {
         // Unit variants render as their bare names.
         m.add("a", readable(ChangeIdOperation::None));
         m.add("b", readable(ChangeIdOperation::Created));
         m.add("c", readable(ChangeIdOperation::Deleted));
       },
       "{'a': 'None', 'b': 'Created', 'c': 'Deleted'}"},
      {[&](Map& m) {
         // NotExist renders as a bare name. Exist renders as a one-key map holding a tuple of
         // (version, digest) and the owner.
         m.add("i", readable(ChangeInputState{change_input_state::NotExist{}}));
         m.add("j", readable(ChangeInputState{
                        change_input_state::Exist{{Version{3}, ObjectDigest{d11}}, Owner::immutable()}}));
       },
       "{'i': 'NotExist', 'j': {'Exist': ((3, '" + k11 + "'), 'Immutable')}}"},
      {[&](Map& m) {
         m.add("o", readable(ChangeOutputState{change_output_state::NotExist{}}));
         m.add("p", readable(ChangeOutputState{
                        change_output_state::ObjectWrite{ObjectDigest{d11}, Owner::address_owner(addr)}}));
       },
       "{'o': 'NotExist', 'p': {'ObjectWrite': ('" + k11 + "', {'AddressOwner': '" + hex(rep(0xc1, 32)) + "'})}}"},
      {[&](Map& m) {
         // An empty optional renders as None, and a present one exactly like the bare key.
         m.add("k", readable(filled<NetworkPublicKey>(9)));
         m.add("n", readable(std::optional<NetworkPublicKey>()));
         m.add("s", readable(std::optional<NetworkPublicKey>(filled<NetworkPublicKey>(9))));
       },
       "{'k': '" + b64(rep(9, 32)) + "', 'n': None, 's': '" + b64(rep(9, 32)) + "'}"},
      {[&](Map& m) { m.add("authority_key", readable(bls_key(1))); }, "{'authority_key': '" + n64 + "'}"},
      {[&](Map& m) {
         auto md = metadata_with(false);
         m.add("proof_of_possession", readable(md.proof_of_possession));
         m.add("next_epoch_proof_of_possession", readable(md.next_epoch_proof_of_possession));
         m.add("next_epoch_protocol_pubkey", readable(md.next_epoch_protocol_pubkey));
       },
       "{'proof_of_possession': '" + b64(bls_signature(1).bytes()) +
           "', 'next_epoch_proof_of_possession': None, 'next_epoch_protocol_pubkey': None}"},
      {[&](Map& m) {
         auto md = metadata_with(true);
         m.add("next_epoch_proof_of_possession", readable(md.next_epoch_proof_of_possession));
         m.add("next_epoch_protocol_pubkey", readable(md.next_epoch_protocol_pubkey));
       },
       "{'next_epoch_proof_of_possession': '" + b64(bls_signature(2).bytes()) + "', 'next_epoch_protocol_pubkey': '" +
           b64(bls_key(2).bytes()) + "'}"},
      {[&](Map& m) {
         // Voting rights render as a list of (name, weight) pairs, expanded_keys as a name-to-key
         // map, and index_map as a name-to-position map.
         m.add("voting_rights", readable(c.voting_rights()));
         m.add("expanded_keys", readable(c.expanded_keys()));
         m.add("index_map", readable(c.index_map()));
       },
       "{'voting_rights': [('" + n64 + "', 10000)], 'expanded_keys': {'" + n64 + "': '" + n64 + "'}, 'index_map': {'" +
           n64 + "': 0}}"},
      {[&](Map& m) { m.add("expected_owner", readable(addr)); }, "{'expected_owner': '" + hex(rep(0xc1, 32)) + "'}"},
      {[&](Map& m) {
         m.add("a", readable(std::optional<VornAddress>()));
         m.add("b", readable(std::optional<VornAddress>(addr)));
       },
       "{'a': None, 'b': '" + hex(rep(0xc1, 32)) + "'}"},
      {[&](Map& m) { m.add("t", readable(ObjectType::Coin)); }, "{'t': 'Coin'}"},
      {[&](Map& m) { m.add("digest", readable_digest(d11)); }, "{'digest': '" + k11 + "'}"},
      {[&](Map& m) { m.add("signer", readable(name)); }, "{'signer': '" + n64 + "'}"},
      {[&](Map& m) { m.add("errors", readable(errors)); }, "{'errors': [('" + n64 + "', 'TimeoutError')]}"},
      {[&](Map& m) { m.add("effects_map", readable(effects)); },
       "{'effects_map': {'" + k11 + "': (['" + n64 + "'], 7)}}"},
  };
  // dq turns the single quotes of each expected string into the double quotes that to_string
  // writes.
  for (const auto& cs : cases) EXPECT_EQ(to_string(entry(cs.op)), dq(cs.expected));
}

// Newtype variants render as {variant name: the payload's readable form}.
TEST(ReadableFields, WholeValues) {
  EXPECT_EQ(to_string(readable(Owner::address_owner(filled<VornAddress>(0xc1)))),
            dq("{'AddressOwner': '" + hex(rep(0xc1, 32)) + "'}"));
  // Builds the variant by hand so that the next check can show VornError renders the same way.
  EXPECT_EQ(to_string(Value::single("CheckpointContentsNotFound", readable_digest(filled<32>(0x11)))),
            dq("{'CheckpointContentsNotFound': '" + k11 + "'}"));
  EXPECT_EQ(to_string(readable(VornError{
                ledger_error::CheckpointContentsNotFound{CheckpointContentsDigest{filled<32>(0x11)}}})),
            dq("{'CheckpointContentsNotFound': '" + k11 + "'}"));
  EXPECT_EQ(to_string(readable(VornError{ledger_error::PeerNotFound{filled<PeerId>(0xab)}})),
            dq("{'PeerNotFound': '" + hex(rep(0xab, 32)) + "'}"));
}

// The fields' forms, gathered in order, are the records' own readable values.
TEST(ReadableFields, GatheredInOrderTheyAreTheRecordsOwnForms) {
  // Epoch 3 with two members weighted 4000 and 6000. The map is built in the record's field order,
  // because to_string compares the text, entry order included.
  auto c = *committee(3, {{1, 4000}, {2, 6000}});
  Map m;
  m.add("epoch", Value(uint64_t{3}));
  m.add("voting_rights", readable(c.voting_rights()));
  m.add("expanded_keys", readable(c.expanded_keys()));
  m.add("index_map", readable(c.index_map()));
  m.add("authorities", readable(c.authorities()));
  EXPECT_EQ(to_string(Value(std::move(m))), to_string(readable(c)));

  CheckpointSummary s;
  s.end_of_epoch_data = EndOfEpochData{c, 2, {}};
  Map holder;
  holder.add("data", readable(s));
  // Placing the summary inside another map does not change its own rendered form.
  EXPECT_EQ(to_string(holder.entries[0].second), to_string(readable(s)));
  EXPECT_EQ(to_string(Value::single("PeerNotFound", readable(filled<PeerId>(1)))),
            to_string(readable(VornError{ledger_error::PeerNotFound{filled<PeerId>(1)}})));
}

TEST(CertifiedCheckpointSummary, DataAndAuthSignature) {
  CertifiedCheckpointSummary certified;
  certified.data.sequence_number = 5;
  certified.auth_signature.epoch = 4;
  certified.auth_signature.signature = bls_signature(1).bytes();
  certified.auth_signature.signers = {0, 2};
  // This form returns a result rather than a bare value, so success is checked before use.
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
  sig.add("signature", readable_aggregate_signature(certified.auth_signature.signature));
  // The signer set renders as the bitmap's bytes, not as a list.
  sig.add("signers_map", Value(Bytes{bitmap}));
  EXPECT_EQ(to_string(m[1].second), to_string(Value(std::move(sig))));
}

}  // namespace
}  // namespace vorn::types
