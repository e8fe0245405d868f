/*
 * Tests the two-step conversion of checkpoint summaries, commitments, end-of-epoch data, validator
 * committees and aggregated signatures. The *_from_wire functions turn wire messages into
 * client-side values and report the first missing or invalid field with an exact text. The
 * *_to_core functions then check keys, addresses and committee weights, and build the core types.
 * Most cases start from a valid fixture and break one or two fields, so the error that comes back
 * shows which check runs first. The last test lays out the serialised signer bitmap byte by byte
 * and compares the result against it.
 */
#include "convert/checkpoints_committees.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "encoding/base58.h"
#include "wire_fixtures.h"

namespace vorn::convert {
namespace {

using namespace testing;

// The text shared by every rejected key or signature value in the tests below.
const std::string kInvalidValue = "Invalid value was given to the function";

// Builds the exact message of a FIELD_MISSING conversion error for one field name.
std::string missing_text(const std::string& field) {
  return "error converting from protobuf: field: " + field + " reason: FIELD_MISSING";
}
// Builds the exact message of a FIELD_INVALID conversion error, which appends a description.
std::string invalid_text(const std::string& field, const std::string& description) {
  return "error converting from protobuf: field: " + field + " reason: FIELD_INVALID description: " + description;
}
const std::string kDigestError = "Unable to parse Digest (must be Base58 string of length 32)";
const std::string kRangeError = "out of range integral type conversion attempted";

template <class R>
std::string error_of(const R& result) {
  // Success maps to a marker text, so EXPECT_EQ against an error text shows an unexpected success
  // plainly.
  if (result.ok()) return "<converted>";
  return std::string(result.error().message());
}

// The Base58 text of 32 copies of one byte: a valid digest. A different fill for each field lets
// the checks tell the fields apart.
std::string digest_text(uint8_t fill) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(fill);
  return encoding::encode_base58(bytes);
}

// Keys come from the seed. The network key uses seed + 50 so it differs from the protocol key, and
// the address is /ip4/127.0.0.<seed>/tcp/8080.
rpc::ValidatorCommitteeMember wire_member(uint8_t seed, uint64_t weight) {
  rpc::ValidatorCommitteeMember member;
  member.set_authority_key(bls_public_key_bytes(seed));
  member.set_weight(weight);
  auto* metadata = member.mutable_network_metadata();
  metadata->set_consensus_address("/ip4/127.0.0." + std::to_string(seed) + "/tcp/8080");
  metadata->set_hostname("validator-" + std::to_string(seed));
  metadata->set_protocol_key(ed25519_key_bytes(seed));
  metadata->set_network_key(ed25519_key_bytes(static_cast<uint8_t>(seed + 50)));
  return member;
}

// Epoch 8, with weights 6000 + 4000 = 10000, the total that committee_to_core accepts.
rpc::ValidatorCommittee wire_committee() {
  rpc::ValidatorCommittee committee;
  committee.set_epoch(8);
  *committee.add_members() = wire_member(1, 6000);
  *committee.add_members() = wire_member(2, 4000);
  return committee;
}

// Kind is taken as an int so tests can pass values outside the enum. The tests use 1 and 2 as
// valid kinds and 3 as unknown.
rpc::CheckpointCommitment wire_commitment(int kind, uint8_t fill) {
  rpc::CheckpointCommitment commitment;
  commitment.set_kind(static_cast<rpc::CheckpointCommitmentKind>(kind));
  commitment.set_digest(digest_text(fill));
  return commitment;
}

rpc::EndOfEpochData wire_end_of_epoch() {
  rpc::EndOfEpochData data;
  *data.mutable_next_epoch_validator_committee() = wire_committee();
  // The next-epoch committee, protocol version 3 and one kind-2 commitment with digest fill 9.
  data.set_next_epoch_protocol_version(3);
  *data.add_epoch_commitments() = wire_commitment(2, 9);
  return data;
}

rpc::CheckpointSummary wire_summary() {
  rpc::CheckpointSummary s;
  // The wire digest is never read by the converter; a later case sets it to invalid text and
  // conversion still succeeds.
  s.set_digest("not read");
  s.set_epoch(7);
  s.set_sequence_number(100);
  s.set_total_network_transactions(5000);
  s.set_content_digest(digest_text(1));
  s.set_previous_digest(digest_text(2));
  auto* fees = s.mutable_epoch_rolling_transaction_fees();
  fees->set_base_fee(1);
  fees->set_operation_fee(2);
  fees->set_value_fee(3);
  fees->set_total_fee(6);
  // 1'700'000'000 s plus 123'456'789 ns converts to 1'700'000'000'123 ms.
  s.mutable_timestamp()->set_seconds(1'700'000'000);
  s.mutable_timestamp()->set_nanos(123'456'789);
  *s.add_commitments() = wire_commitment(1, 3);
  return s;
}

TEST(CheckpointSummary, FirstLayerFailuresInCheckOrder) {
  struct Case {
    const char* what;
    std::function<void(rpc::CheckpointSummary&)> change;
    std::string error;
  } cases[] = {
      {"epoch first",
       [](auto& s) {
         // Where a case breaks several fields, the error names the earliest check. Here epoch
         // fails before content_digest and timestamp are looked at.
         s.clear_epoch();
         s.clear_content_digest();
         s.clear_timestamp();
       },
       missing_text("epoch")},
      {"sequence number",
       [](auto& s) {
         s.clear_sequence_number();
         s.clear_total_network_transactions();
       },
       missing_text("sequence_number")},
      {"total transactions",
       [](auto& s) {
         s.clear_total_network_transactions();
         // The invalid "0" content digest is never reached because total_network_transactions is
         // checked first.
         s.set_content_digest("0");
       },
       missing_text("total_network_transactions")},
      {"content digest missing",
       [](auto& s) {
         s.clear_content_digest();
         // The previous digest "0" is invalid, but the missing content digest is reported first.
         s.set_previous_digest("0");
       },
       missing_text("content_digest")},
      {"content digest invalid", [](auto& s) { s.set_content_digest("0OIl"); },
       invalid_text("content_digest", kDigestError)},
      {"content digest short", [](auto& s) { s.set_content_digest("2"); },
       invalid_text("content_digest", kDigestError)},
      {"previous digest invalid",
       [](auto& s) {
         // An empty but present previous digest is invalid, while a cleared one converts to no
         // digest (see the second summary below). The fees cleared alongside it are checked later.
         s.set_previous_digest("");
         s.clear_epoch_rolling_transaction_fees();
       },
       invalid_text("previous_digest", kDigestError)},
      {"fees missing",
       [](auto& s) {
         // Fees are checked before the timestamp. In the next case a missing inner fee field is
         // reported by its own name, not wrapped under epoch_rolling_transaction_fees.
         s.clear_epoch_rolling_transaction_fees();
         s.clear_timestamp();
       },
       missing_text("epoch_rolling_transaction_fees")},
      {"fee field unchanged", [](auto& s) { s.mutable_epoch_rolling_transaction_fees()->clear_value_fee(); },
       missing_text("value_fee")},
      {"timestamp missing", [](auto& s) { s.clear_timestamp(); }, missing_text("timestamp_ms")},
      {"negative seconds",
       [](auto& s) {
         // With both parts negative, seconds is reported first; negative nanos alone names nanos;
         // and INT64_MAX seconds overflows the millisecond total as "seconds + nanos".
         s.mutable_timestamp()->set_seconds(-1);
         s.mutable_timestamp()->set_nanos(-1);
       },
       invalid_text("seconds", kRangeError)},
      {"negative nanos", [](auto& s) { s.mutable_timestamp()->set_nanos(-1); }, invalid_text("nanos", kRangeError)},
      {"too late", [](auto& s) { s.mutable_timestamp()->set_seconds(INT64_MAX); },
       invalid_text("seconds + nanos", kRangeError)},
      {"commitment kind", [](auto& s) { *s.add_commitments() = wire_commitment(3, 1); },
       invalid_text("kind", "unknown CheckpointCommitmentKind")},
      {"end of epoch unchanged", [](auto& s) { s.mutable_end_of_epoch_data(); },
       missing_text("next_epoch_protocol_version")},
  };
  // Every case starts from a fresh wire_summary, so changes never carry over from one case to the
  // next.
  for (const auto& c : cases) {
    auto s = wire_summary();
    c.change(s);
    EXPECT_EQ(error_of(checkpoint_summary_from_wire(s)), c.error) << c.what;
  }
}

TEST(CheckpointSummary, ConvertsThroughBothLayers) {
  auto wire = wire_summary();
  *wire.mutable_end_of_epoch_data() = wire_end_of_epoch();
  auto client = checkpoint_summary_from_wire(wire);
  ASSERT_TRUE(client.ok()) << error_of(client);
  // 1'700'000'000 × 1000 + 123'456'789 / 1'000'000 = 1'700'000'000'123; the nanoseconds are cut
  // down to whole milliseconds.
  EXPECT_EQ(client->timestamp_ms, 1'700'000'000'123u);
  // The second step takes the client-side value by move and builds the core summary from it.
  auto core = checkpoint_summary_to_core(std::move(client).value());
  ASSERT_TRUE(core.ok()) << core.error().message();
  EXPECT_EQ(core->epoch, 7u);
  EXPECT_EQ(core->sequence_number, 100u);
  EXPECT_EQ(core->network_total_transactions, 5000u);
  EXPECT_EQ(core->content_digest.to_string(), digest_text(1));
  EXPECT_EQ(core->previous_digest->to_string(), digest_text(2));
  // The fee fields keep their order: base, operation, value, total.
  EXPECT_EQ(core->epoch_rolling_transaction_fees, (types::TransactionFee{1, 2, 3, 6}));
  EXPECT_EQ(core->timestamp_ms, 1'700'000'000'123u);
  ASSERT_EQ(core->checkpoint_commitments.size(), 1u);
  // Commitment kind 1 becomes an ECMHLiveObjectSetDigest carrying the same digest.
  EXPECT_EQ(types::debug_string(core->checkpoint_commitments[0]),
            "ECMHLiveObjectSetDigest(ECMHLiveObjectSetDigest { digest: " + digest_text(3) + " })");
  EXPECT_TRUE(core->version_specific_data.empty());
  ASSERT_TRUE(core->end_of_epoch_data.has_value());
  const auto& end = *core->end_of_epoch_data;
  EXPECT_EQ(end.next_epoch_protocol_version, 3u);
  // The core committee keeps epoch 8 and one voting right for each of the two distinct members.
  EXPECT_EQ(end.next_epoch_validator_committee.epoch(), 8u);
  EXPECT_EQ(end.next_epoch_validator_committee.voting_rights().size(), 2u);
  ASSERT_EQ(end.epoch_commitments.size(), 1u);
  // Kind 2 inside end-of-epoch data becomes a CheckpointArtifactsDigest.
  EXPECT_EQ(types::debug_string(end.epoch_commitments[0]),
            "CheckpointArtifactsDigest(CheckpointArtifactsDigest(" + digest_text(9) + "))");

  // No previous digest, a malformed wire digest (not read), zero seconds with carried nanos.
  wire = wire_summary();
  // A cleared previous digest converts to an empty optional instead of an error.
  wire.clear_previous_digest();
  wire.set_digest("0OIl");
  wire.mutable_timestamp()->set_seconds(0);
  // Nanos above one second are accepted and carried: 0 × 1000 + 1'500'000'000 / 1'000'000 = 1'500
  // ms.
  wire.mutable_timestamp()->set_nanos(1'500'000'000);
  client = checkpoint_summary_from_wire(wire);
  ASSERT_TRUE(client.ok()) << error_of(client);
  EXPECT_FALSE(client->previous_digest.has_value());
  EXPECT_EQ(client->timestamp_ms, 1'500u);
  // A summary without end-of-epoch data converts with that optional empty.
  EXPECT_FALSE(client->end_of_epoch_data.has_value());
}

// The kind is checked before the digest. Cleared, UNKNOWN, 3, -1 and INT32_MIN kinds are all
// rejected the same way, even when the digest is also bad.
TEST(CheckpointCommitment, KindThenDigest) {
  struct Case {
    std::function<void(rpc::CheckpointCommitment&)> change;
    std::string error;
  } cases[] = {
      {[](auto& c) { c.clear_kind(); }, invalid_text("kind", "unknown CheckpointCommitmentKind")},
      {[](auto& c) { c.set_kind(rpc::CHECKPOINT_COMMITMENT_KIND_UNKNOWN); },
       invalid_text("kind", "unknown CheckpointCommitmentKind")},
      {[](auto& c) {
         c.set_kind(static_cast<rpc::CheckpointCommitmentKind>(3));
         c.set_digest("bad");
       },
       invalid_text("kind", "unknown CheckpointCommitmentKind")},
      {[](auto& c) { c.set_kind(static_cast<rpc::CheckpointCommitmentKind>(-1)); },
       invalid_text("kind", "unknown CheckpointCommitmentKind")},
      {[](auto& c) { c.set_kind(static_cast<rpc::CheckpointCommitmentKind>(INT32_MIN)); },
       invalid_text("kind", "unknown CheckpointCommitmentKind")},
      // An absent or short digest is no 32-byte digest.
      {[](auto& c) { c.clear_digest(); }, invalid_text("digest", kDigestError)},
      {[](auto& c) { c.set_digest("1111"); }, invalid_text("digest", kDigestError)},
      {[](auto& c) { c.set_digest(std::string(45, 'z')); }, invalid_text("digest", kDigestError)},
  };
  for (const auto& c : cases) {
    // Each case starts from a valid kind-1 commitment with digest fill 4.
    auto commitment = wire_commitment(1, 4);
    c.change(commitment);
    EXPECT_EQ(error_of(checkpoint_commitment_from_wire(commitment)), c.error);
  }
  // Kind 2 maps to CheckpointArtifacts, and a digest of 32 zero bytes comes through equal to a
  // value-initialised Bytes32.
  auto artifacts = checkpoint_commitment_from_wire(wire_commitment(2, 0));
  ASSERT_TRUE(artifacts.ok());
  EXPECT_EQ(artifacts->kind, client_side::CheckpointCommitment::Kind::CheckpointArtifacts);
  EXPECT_EQ(artifacts->digest, types::Bytes32{});
}

TEST(EndOfEpochData, FirstLayerOrderAndWrapping) {
  rpc::EndOfEpochData data;
  // The protocol version is checked before the committee.
  EXPECT_EQ(error_of(end_of_epoch_data_from_wire(data)), missing_text("next_epoch_protocol_version"));
  data.set_next_epoch_protocol_version(1);
  EXPECT_EQ(error_of(end_of_epoch_data_from_wire(data)), missing_text("next_epoch_validator_committee"));

  data = wire_end_of_epoch();
  data.mutable_next_epoch_validator_committee()->clear_epoch();
  // Committee errors are wrapped as FIELD_INVALID of next_epoch_validator_committee, with the
  // inner committee message as the description.
  EXPECT_EQ(error_of(end_of_epoch_data_from_wire(data)),
            "error converting from protobuf: field: next_epoch_validator_committee reason: FIELD_INVALID "
            "description: error converting from protobuf: field: epoch reason: FIELD_MISSING");

  data = wire_end_of_epoch();
  // A member field error gets the same single wrap: member errors add no further level of nesting.
  data.mutable_next_epoch_validator_committee()->mutable_members(1)->mutable_network_metadata()->clear_hostname();
  EXPECT_EQ(error_of(end_of_epoch_data_from_wire(data)),
            invalid_text("next_epoch_validator_committee", missing_text("hostname")));

  // Commitment errors pass unchanged.
  data = wire_end_of_epoch();
  // "l" is outside the Base58 alphabet; this commitment digest error comes back without any
  // end-of-epoch wrap.
  data.mutable_epoch_commitments(0)->set_digest("l");
  EXPECT_EQ(error_of(end_of_epoch_data_from_wire(data)), invalid_text("digest", kDigestError));
}

// Each case clears two fields, or one, of the first member. The error names the earlier field,
// which fixes the order authority_key, weight, network_metadata, consensus_address, hostname,
// protocol_key, network_key.
TEST(Committee, MemberFieldsInOrder) {
  const std::vector<std::pair<std::function<void(rpc::ValidatorCommitteeMember&)>, std::string>> cases = {
      {[](auto& m) {
         m.clear_authority_key();
         m.clear_weight();
       },
       "authority_key"},
      {[](auto& m) {
         m.clear_weight();
         m.clear_network_metadata();
       },
       "weight"},
      {[](auto& m) { m.clear_network_metadata(); }, "network_metadata"},
      {[](auto& m) {
         m.mutable_network_metadata()->clear_consensus_address();
         m.mutable_network_metadata()->clear_network_key();
       },
       "consensus_address"},
      {[](auto& m) {
         m.mutable_network_metadata()->clear_hostname();
         m.mutable_network_metadata()->clear_protocol_key();
       },
       "hostname"},
      {[](auto& m) {
         m.mutable_network_metadata()->clear_protocol_key();
         m.mutable_network_metadata()->clear_network_key();
       },
       "protocol_key"},
      {[](auto& m) { m.mutable_network_metadata()->clear_network_key(); }, "network_key"},
  };
  for (const auto& [change, field] : cases) {
    auto committee = wire_committee();
    change(*committee.mutable_members(0));
    // Member errors are reported by the bare field name, with no member index or committee wrap.
    EXPECT_EQ(error_of(validator_committee_from_wire(committee)), missing_text(field));
  }
  rpc::ValidatorCommittee no_epoch = wire_committee();
  no_epoch.clear_epoch();
  no_epoch.mutable_members(0)->clear_weight();
  // The committee epoch is checked before any member, so the cleared weight goes unreported.
  EXPECT_EQ(error_of(validator_committee_from_wire(no_epoch)), missing_text("epoch"));
}

// Every change here passes the first step and fails only in the second. committee_members_to_core,
// committee_to_core and checkpoint_summary_to_core must all report the same text.
TEST(Committee, SecondLayerKeyAndAddressFailures) {
  struct Case {
    const char* what;
    std::function<void(rpc::ValidatorCommitteeMember&)> change;
    ConversionError::Kind kind;
    std::string text;   // the ConversionError's text
    std::string debug;  // and its debug form
  } cases[] = {
      {"authority key", [](auto& m) { m.set_authority_key(bls_signature_bytes(1)); },
       ConversionError::Kind::InvalidAuthorityKey, "Invalid authority key: " + kInvalidValue,
       "InvalidAuthorityKey(\"" + kInvalidValue + "\")"},
      {"address", [](auto& m) { m.mutable_network_metadata()->set_consensus_address("/ip4/1.2.3.4/tcp/x"); },
       ConversionError::Kind::InvalidMultiaddr, "Invalid multiaddr: InvalidMultiaddr",
       "InvalidMultiaddr(\"InvalidMultiaddr\")"},
      {"address protocol", [](auto& m) { m.mutable_network_metadata()->set_consensus_address("/a\"b"); },
       ConversionError::Kind::InvalidMultiaddr, "Invalid multiaddr: UnknownProtocolString(\"a\\\"b\")",
       "InvalidMultiaddr(\"UnknownProtocolString(\\\"a\\\\\\\"b\\\")\")"},
      {"protocol key", [](auto& m) { m.mutable_network_metadata()->set_protocol_key(ed25519_non_point()); },
       ConversionError::Kind::InvalidProtocolKey, "Invalid protocol key: " + kInvalidValue, ""},
      {"network key", [](auto& m) { m.mutable_network_metadata()->set_network_key(std::string(33, '\1')); },
       ConversionError::Kind::InvalidNetworkKey, "Invalid network key: " + kInvalidValue, ""},
      {"address before keys",
       [](auto& m) {
         // Address and key are both broken here; the address is checked before the keys, so only
         // the address error comes back.
         m.mutable_network_metadata()->set_consensus_address("x");
         m.mutable_network_metadata()->set_protocol_key("");
       },
       ConversionError::Kind::InvalidMultiaddr, "Invalid multiaddr: InvalidMultiaddr", ""},
  };
  for (const auto& c : cases) {
    auto wire = wire_committee();
    // Only the second member is changed, so the first valid member does not hide the failure.
    c.change(*wire.mutable_members(1));
    auto client = validator_committee_from_wire(wire);
    ASSERT_TRUE(client.ok()) << c.what;
    auto members = committee_members_to_core(*client);
    ASSERT_FALSE(members.ok()) << c.what;
    EXPECT_EQ(members.error().kind(), c.kind) << c.what;
    EXPECT_EQ(members.error().message(), c.text) << c.what;
    // The debug form is compared only where a case spells it out.
    if (!c.debug.empty()) {
      EXPECT_EQ(members.error().debug(), c.debug) << c.what;
    }
    auto committee = committee_to_core(*client);
    ASSERT_FALSE(committee.ok());
    EXPECT_EQ(committee.error().message(), c.text) << c.what;

    // Inside end-of-epoch data and a summary: an SdkTypeConversionError with that text.
    auto summary = wire_summary();
    *summary.mutable_end_of_epoch_data() = wire_end_of_epoch();
    *summary.mutable_end_of_epoch_data()->mutable_next_epoch_validator_committee() = wire;
    // The summary built around the broken committee still passes the first step; the key or
    // address error surfaces only in checkpoint_summary_to_core.
    auto first = checkpoint_summary_from_wire(summary);
    ASSERT_TRUE(first.ok()) << c.what;
    auto core = checkpoint_summary_to_core(std::move(first).value());
    ASSERT_FALSE(core.ok()) << c.what;
    EXPECT_EQ(core.error().message(), c.text) << c.what;
  }
}

// committee_to_core refuses a committee with no members, with all-zero weights, or with weights
// that do not add up to 10000. The last case sums UINT64_MAX + 10001, which wraps to 10000 in
// 64-bit unsigned arithmetic and must still be refused.
TEST(Committee, RefusalsOfTheCommitteeComeBackAsErrors) {
  struct Case {
    std::vector<std::pair<uint8_t, uint64_t>> members;
    std::string error;
  } cases[] = {
      {{}, "committee has no members"},
      {{{1, 0}, {2, 0}}, "committee voting powers are all zero"},
      {{{1, 5000}, {2, 4999}}, "committee voting powers do not add up to 10000"},
      {{{1, UINT64_MAX}, {2, 10001}}, "committee voting powers do not add up to 10000"},
  };
  for (const auto& c : cases) {
    rpc::ValidatorCommittee wire;
    wire.set_epoch(1);
    // Distinct seeds give each member a distinct authority key.
    for (auto [seed, weight] : c.members) *wire.add_members() = wire_member(seed, weight);
    auto client = validator_committee_from_wire(wire);
    ASSERT_TRUE(client.ok());
    auto committee = committee_to_core(std::move(client).value());
    ASSERT_FALSE(committee.ok());
    EXPECT_EQ(committee.error().message(), c.error);
  }
}

// The first step keeps all three members. The core committee keys by authority key, so the two
// seed-1 members collapse into the later one, keeping its stake of 8000 and its hostname.
TEST(Committee, RepeatedAuthorityKeyKeepsTheLaterMember) {
  rpc::ValidatorCommittee wire;
  wire.set_epoch(4);
  *wire.add_members() = wire_member(1, 3000);
  *wire.add_members() = wire_member(2, 2000);
  auto later = wire_member(1, 8000);
  later.mutable_network_metadata()->set_hostname("the later one");
  *wire.add_members() = later;
  auto client = validator_committee_from_wire(wire);
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client->members.size(), 3u);
  auto committee = committee_to_core(std::move(client).value());
  ASSERT_TRUE(committee.ok()) << committee.error().message();
  ASSERT_EQ(committee->voting_rights().size(), 2u);
  ASSERT_EQ(committee->authorities().size(), 2u);
  for (const auto& [name, authority] : committee->authorities()) {
    if (authority.stake == 8000) {
      EXPECT_EQ(authority.hostname, "the later one");
      EXPECT_EQ(std::string(name.bytes.begin(), name.bytes.end()), bls_public_key_bytes(1));
    } else {
      EXPECT_EQ(authority.stake, 2000u);
    }
  }
  uint64_t total = 0;
  for (const auto& [name, power] : committee->voting_rights()) total += power;
  // After the collapse the stakes are 8000 + 2000 = 10000, and the voting rights add up to the
  // same 10000.
  EXPECT_EQ(total, 10000u);
}

// The checks run in order: epoch, signature present, a length of exactly 48 bytes, a valid G1
// point, then the bitmap.
TEST(AggregatedSignature, LengthThenPointThenBitmap) {
  rpc::ValidatorAggregatedSignature wire;
  EXPECT_EQ(error_of(aggregated_signature_from_wire(wire)), missing_text("epoch"));
  wire.set_epoch(3);
  EXPECT_EQ(error_of(aggregated_signature_from_wire(wire)), missing_text("signature"));
  // Any length other than 48, zero included, fails the fixed-size copy before the point is looked
  // at.
  for (size_t length : {0, 47, 49, 96}) {
    wire.set_signature(std::string(length, '\xc0'));
    EXPECT_EQ(error_of(aggregated_signature_from_wire(wire)),
              invalid_text("signature", "could not convert slice to array"))
        << length;
  }
  // 48 bytes that are no G1 point: the compression flag is clear; or x is not on the curve.
  std::string no_flag = bls_signature_bytes(1);
  // Clearing the top bit removes the compression flag from a valid signature.
  no_flag[0] = static_cast<char>(no_flag[0] & 0x7f);
  std::string off_curve(48, '\0');
  off_curve[0] = static_cast<char>(0x80);
  off_curve[47] = 1;  // x = 1: x^3 + 4 = 5 is no square modulo p
  for (const auto& bytes : {no_flag, off_curve}) {
    wire.set_signature(bytes);
    EXPECT_EQ(error_of(aggregated_signature_from_wire(wire)), invalid_text("signature", kInvalidValue));
  }
  // The point at infinity passes.
  std::string infinity(48, '\0');
  // 0xc0 sets the compression and infinity flags with all other bits zero, the compressed encoding
  // of the point at infinity.
  infinity[0] = static_cast<char>(0xc0);
  wire.set_signature(infinity);
  EXPECT_TRUE(aggregated_signature_from_wire(wire).ok());

  wire.set_signature(bls_signature_bytes(5));
  // Repeated, unsorted indices end up as the sorted, duplicate-free signers {1, 3}.
  for (uint32_t index : {3u, 1u, 3u}) wire.add_bitmap(index);
  auto client = aggregated_signature_from_wire(wire);
  ASSERT_TRUE(client.ok()) << error_of(client);
  auto core = quorum_sign_info_to_core(*client);
  EXPECT_EQ(core.epoch, 3u);
  EXPECT_EQ(std::string(core.signature.begin(), core.signature.end()), bls_signature_bytes(5));
  EXPECT_EQ(core.signers, (std::vector<uint32_t>{1, 3}));
}

// The signer bitmap in the portable serialisation, compared with bytes laid out by hand:
// cookie 12346 (no run containers) and the container count, each as 32-bit little endian;
// per container its key (the high 16 bits) and cardinality minus one, 16 bits each; per
// container the 32-bit offset of its data from the first byte; then the containers: up to
// 4096 values as sorted 16-bit values, more as a bitset of 1024 64-bit words.
TEST(AggregatedSignature, SignerBitmapPortableBytes) {
  rpc::ValidatorAggregatedSignature wire;
  wire.set_epoch(1);
  wire.set_signature(bls_signature_bytes(1));
  // Unsorted, with repeats, across three containers; the third holds 5000 values.
  for (uint32_t index : {70000u, 3u, 1u, 3u, 65536u, 65535u, 1u, 70000u}) wire.add_bitmap(index);
  // Counting down adds 131072 + 2i for i = 4999 to 0, in descending order. These 5000 values go to
  // key 2; the next loop repeats the first 100, which adds nothing new.
  for (uint32_t i = 5000; i-- > 0;) wire.add_bitmap(131072u + 2 * i);
  for (uint32_t i = 0; i < 100; ++i) wire.add_bitmap(131072u + 2 * i);

  std::vector<uint8_t> expected = {
      0x3a, 0x30, 0x00, 0x00,  // cookie 12346
      0x03, 0x00, 0x00, 0x00,  // three containers
      0x00, 0x00, 0x02, 0x00,  // key 0, 3 values
      0x01, 0x00, 0x01, 0x00,  // key 1, 2 values
      0x02, 0x00, 0x87, 0x13,  // key 2, 5000 values (4999 = 0x1387)
      0x20, 0x00, 0x00, 0x00,  // offset 32
      0x26, 0x00, 0x00, 0x00,  // offset 38 (after 3 values)
      0x2a, 0x00, 0x00, 0x00,  // offset 42 (after 2 values)
      0x01, 0x00, 0x03, 0x00, 0xff, 0xff,  // 1, 3, 65535
      0x00, 0x00, 0x70, 0x11,              // 65536 - 65536 = 0, 70000 - 65536 = 4464 = 0x1170
  };
  // 1024 words × 8 bytes = 8192 bytes, with each 64-bit word stored little endian.
  std::vector<uint8_t> bitset(8192, 0);
  for (uint32_t i = 0; i < 5000; ++i) {
    const uint32_t low = 2 * i;  // bit `low` of the container: word low / 64, bit low % 64
    // For low = 130: word 130 / 64 = 2 and bit 2 within it, so byte 2 × 8 + 0 = 16 gets mask 1 <<
    // 2 = 0x04.
    bitset[(low / 64) * 8 + (low % 64) / 8] |= static_cast<uint8_t>(1u << (low % 8));
  }
  expected.insert(expected.end(), bitset.begin(), bitset.end());
  // 8 header bytes + 12 key/cardinality bytes + 12 offset bytes + 10 bytes of array values + 8192
  // bitset bytes = 8234.
  ASSERT_EQ(expected.size(), 8234u);

  auto client = aggregated_signature_from_wire(wire);
  ASSERT_TRUE(client.ok());
  auto core = quorum_sign_info_to_core(*client);
  // 3 + 2 + 5000 distinct signers = 5005.
  EXPECT_EQ(core.signers.size(), 5005u);
  auto bytes = core.signers_map_bytes();
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, expected);

  // An empty bitmap: the cookie and no containers.
  wire.clear_bitmap();
  // The result is dereferenced without an ok() check because an empty bitmap with a valid
  // signature converts.
  core = quorum_sign_info_to_core(*aggregated_signature_from_wire(wire));
  // Cookie 12346 followed by a container count of zero, 8 bytes in all.
  EXPECT_EQ(*core.signers_map_bytes(), (std::vector<uint8_t>{0x3a, 0x30, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vorn::convert
