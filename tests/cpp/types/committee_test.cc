/*
 * Tests building a Committee from (name seed, voting power) pairs: which power lists are refused
 * and with what message, and that a member whose name is not a BLS key is refused. It also checks
 * that members are ordered and indexed by ascending name bytes. Further tests fix the readable and
 * debug text of a committee and of checkpoint summaries, with and without end-of-epoch data.
 */
#include <gtest/gtest.h>

#include <limits>

#include "records_fixture.h"
#include "types/checkpoint.h"
#include "types/committee.h"

namespace vorn::types {
namespace {

using namespace testing;

// Powers must add up to exactly 10000; a zero-power member is allowed beside others, but an
// all-zero list gets its own message even though its sum is also not 10000.
TEST(Committee, CreateChecksPowersAndNames) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    std::vector<std::pair<uint8_t, uint64_t>> members;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{{1, 3334}, {2, 3333}, {3, 3333}}, nullptr},
      {{{1, 10000}}, nullptr},
      {{{1, 0}, {2, 10000}}, nullptr},
      {{{1, 3333}, {2, 3333}, {3, 3333}}, "committee voting powers do not add up to 10000"},
      {{{1, 10001}}, "committee voting powers do not add up to 10000"},
      {{{1, 0}, {2, 0}}, "committee voting powers are all zero"},
      {{}, "committee has no members"},
      // Would wrap around to 10000 in 64-bit arithmetic.
      {{{1, kMax}, {2, 10001}}, "committee voting powers do not add up to 10000"},
  };
  for (const auto& c : cases) {
    // Epoch 5 is fixed so accepted cases can check the epoch and the member count.
    auto r = committee(5, c.members);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->epoch(), 5u);
      EXPECT_EQ(r->voting_rights().size(), c.members.size());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(Committee, RefusesNameThatIsNotABlsKey) {
  // All 0xff bytes do not decode as a BLS12-381 public key, and the error message ends with the
  // base64 of the refused bytes.
  AuthorityPublicKeyBytes bogus;
  bogus.bytes.fill(0xff);
  auto r = Committee::create(1, {{bogus, 10000}}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "committee member name is not a BLS12-381 public key: " + b64(bogus.bytes));
}

TEST(Committee, IndexMapFollowsAscendingNameBytes) {
  // Members are given out of order (9, 1, 5, 3), each with 2500, so any order other than by sorted
  // name would show.
  auto c = *committee(0, {{9, 2500}, {1, 2500}, {5, 2500}, {3, 2500}});
  std::vector<AuthorityPublicKeyBytes> names;
  for (uint8_t s : {9, 1, 5, 3}) names.push_back(bls_name(s));
  std::sort(names.begin(), names.end());
  ASSERT_EQ(c.voting_rights().size(), 4u);
  for (size_t i = 0; i < names.size(); ++i) {
    // Position i in voting_rights, the index_map value and the expanded key's bytes must all agree
    // with the i-th smallest name.
    EXPECT_EQ(c.voting_rights()[i].first, names[i]);
    EXPECT_EQ(c.index_map().at(names[i]), i);
    EXPECT_EQ(c.expanded_keys().at(names[i]).bytes(), names[i].bytes);
  }
}

TEST(Committee, ReadableAndDebugForms) {
  auto c = *committee(7, {{1, 10000}});
  auto name = bls_name(1);
  // The readable form writes names as base64, the debug form as "k#" plus hex, and the expected
  // text below relies on both spellings.
  std::string n64 = b64(name.bytes), nhex = "k#" + hex(name.bytes);
  std::string pk = b64(filled<32>(1)), nk = b64(filled<32>(2));
  ASSERT_EQ(n64.size(), 128u);
  // Whole-text match pins key order and the authority's fixed fields as the helper builds them:
  // protocol key of 32 bytes of 1, network key of 32 bytes of 2.
  EXPECT_EQ(to_string(readable(c)),
            "{\"epoch\": 7, \"voting_rights\": [(\"" + n64 + "\", 10000)], \"expanded_keys\": {\"" + n64 + "\": \"" +
                n64 + "\"}, \"index_map\": {\"" + n64 + "\": 0}, \"authorities\": {\"" + n64 +
                "\": {\"stake\": 10000, \"address\": \"/ip4/127.0.0.1/tcp/8080\", \"hostname\": \"validator-1\", "
                "\"protocol_key\": \"" +
                pk + "\", \"network_key\": \"" + nk + "\", \"authority_key\": \"" + n64 + "\"}}}");
  EXPECT_EQ(debug_string(c),
            "Committee { epoch: 7, voting_rights: [(" + nhex + ", 10000)], expanded_keys: {" + nhex + ": " + n64 +
                "}, index_map: {" + nhex + ": 0}, authorities: {" + nhex +
                ": Authority { stake: 10000, address: Multiaddr(/ip4/127.0.0.1/tcp/8080), hostname: \"validator-1\", "
                "protocol_key: ProtocolPublicKey(" +
                pk + "), network_key: NetworkPublicKey(" + nk + "), authority_key: " + n64 + " }} }");
}

TEST(Committee, ReadableKeepsMemberOrderInEveryCollection) {
  // Two members given in descending seed order; readable must show both in sorted name order.
  auto c = *committee(1, {{4, 5000}, {2, 5000}});
  auto v = readable(c);
  const auto& m = v.as<Map>();
  // Exactly five top-level keys, in the order listed in `keys`.
  ASSERT_EQ(m.entries.size(), 5u);
  const char* keys[] = {"epoch", "voting_rights", "expanded_keys", "index_map", "authorities"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(std::get<std::string>(m.entries[i].first), keys[i]);
  std::vector<AuthorityPublicKeyBytes> names{bls_name(4), bls_name(2)};
  std::sort(names.begin(), names.end());
  const auto& rights = m.entries[1].second.as<List>().items;
  const auto& index = m.entries[3].second.as<Map>().entries;
  for (size_t i = 0; i < 2; ++i) {
    // voting_rights entries are tuples whose first item is the base64 name; index_map entries pair
    // that name with its position.
    EXPECT_EQ(rights[i].as<Tuple>().items[0].as<std::string>(), b64(names[i].bytes));
    EXPECT_EQ(std::get<std::string>(index[i].first), b64(names[i].bytes));
    EXPECT_EQ(index[i].second.as<uint64_t>(), i);
  }
}

// ---- checkpoint summaries --------------------------------------------------

Digest digest_of(uint8_t b) { return Digest{filled<32>(b)}; }

TEST(CheckpointSummary, ReadableWithoutEndOfEpochData) {
  // Fields left unset keep their defaults, so previous_digest and end_of_epoch_data render as
  // None.
  CheckpointSummary s;
  s.epoch = 3;
  s.sequence_number = 44;
  s.network_total_transactions = 1000;
  s.content_digest = CheckpointContentsDigest{filled<32>(1)};
  s.epoch_rolling_transaction_fees = {1, 2, 3, 6};
  s.timestamp_ms = 1700000000123;
  // One commitment of each alternative: ECMHLiveObjectSetDigest renders as a nested object with a
  // "digest" key, CheckpointArtifactsDigest as the bare digest text.
  s.checkpoint_commitments = {
      {checkpoint_commitment::ECMHLiveObjectSetDigest{{digest_of(2)}}},
      {checkpoint_commitment::CheckpointArtifactsDigest{CheckpointArtifactsDigest{filled<32>(3)}}}};
  s.version_specific_data = {1, 2};
  // Fee record keys come out as base_fee, operation_fee, value_fee, total_fee, and
  // version_specific_data as a list of integers.
  EXPECT_EQ(to_string(readable(s)),
            "{\"epoch\": 3, \"sequence_number\": 44, \"network_total_transactions\": 1000, "
            "\"content_digest\": \"4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi\", \"previous_digest\": None, "
            "\"epoch_rolling_transaction_fees\": {\"base_fee\": 1, \"operation_fee\": 2, \"value_fee\": 3, "
            "\"total_fee\": 6}, \"timestamp_ms\": 1700000000123, \"checkpoint_commitments\": "
            "[{\"ECMHLiveObjectSetDigest\": {\"digest\": \"8qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR\"}}, "
            "{\"CheckpointArtifactsDigest\": \"CktRuQ2mttgRGkXJtyksdKHjUdc2C4TgDzyB98oEzy8\"}], "
            "\"end_of_epoch_data\": None, \"version_specific_data\": [1, 2]}");
}

TEST(CheckpointSummary, EndOfEpochDataHasCamelCaseKeys) {
  CheckpointSummary s;
  s.previous_digest = CheckpointDigest{filled<32>(0)};
  auto next = *committee(4, {{1, 10000}});
  // Next committee at epoch 4, protocol version 9 and one commitment, to check each end-of-epoch
  // entry's key and value.
  s.end_of_epoch_data = EndOfEpochData{next, 9, {{checkpoint_commitment::ECMHLiveObjectSetDigest{{digest_of(0)}}}}};
  auto v = readable(s);
  const auto& m = v.as<Map>().entries;
  // Ten top-level keys: previous_digest sits at index 4 and end_of_epoch_data at index 8.
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m[4].second.as<std::string>(), "11111111111111111111111111111111");
  const auto& eoe = m[8].second.as<Map>().entries;
  ASSERT_EQ(eoe.size(), 3u);
  // The summary's keys are snake_case, but end-of-epoch keys are camelCase.
  EXPECT_EQ(std::get<std::string>(eoe[0].first), "nextEpochValidatorCommittee");
  EXPECT_EQ(std::get<std::string>(eoe[1].first), "nextEpochProtocolVersion");
  EXPECT_EQ(std::get<std::string>(eoe[2].first), "epochCommitments");
  // The nested committee must render exactly as a committee does on its own.
  EXPECT_EQ(to_string(eoe[0].second), to_string(readable(next)));
  EXPECT_EQ(to_string(eoe[1].second), "9");
  EXPECT_EQ(to_string(eoe[2].second),
            "[{\"ECMHLiveObjectSetDigest\": {\"digest\": \"11111111111111111111111111111111\"}}]");
  // Bytes of the summary render as a list of integers, not a bytes object.
  EXPECT_TRUE(m[9].second.is<List>());
}

}  // namespace
}  // namespace vorn::types
