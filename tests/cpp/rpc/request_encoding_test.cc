// Request bytes as the full node expects them: presence, tag order, keys.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/decode.h"
#include "rpc/field_mask_util.h"
#include "rpc/requests.h"
#include "vorn/rpc/manifest.pb.h"
#include "vorn/rpc/signature.pb.h"
#include "vorn/rpc/transaction.pb.h"
#include "wire_bytes.h"

namespace vorn::rpc {
namespace {

using testing::bytes;
using testing::hex;

// Expected body of a mask, with one testing::lf(1, path) piece per path in the given order. No
// paths gives an empty string.
std::string mask_bytes(std::initializer_list<std::string_view> paths) {
  std::string out;
  for (auto p : paths) out += testing::lf(1, p);
  return out;
}

// Worked size: the two paths take 2+12 and 2+5 bytes, 21 (0x15) in all. The outer key 0x12 and
// that length add 2 more, giving 23.
TEST(RequestEncoding, GetEpochWithoutEpochAndSystemStateMaskIs23Bytes) {
  const auto request = with_read_mask(GetEpochRequest{}, system_state_read_mask());
  const std::string expected = bytes({0x12, 0x15, 0x0A, 0x0C}) + "system_state" + bytes({0x0A, 0x05}) + "epoch";
  EXPECT_EQ(expected.size(), 23u);
  EXPECT_EQ(hex(encode(request)), hex(expected));
}

// These fields track presence. A value set to its default, such as epoch 0 or an empty page_token,
// is still written as key plus zero, while an unset field writes nothing.
TEST(RequestEncoding, PresentDefaultsAreWrittenAndAbsentOnesAreNot) {
  GetEpochRequest epoch_zero;
  epoch_zero.set_epoch(0);
  EXPECT_EQ(hex(encode(epoch_zero)), "08 00");
  EXPECT_EQ(encode(GetEpochRequest{}), "");

  ListOwnedObjectsRequest empty_token;
  empty_token.set_page_token("");
  EXPECT_EQ(hex(encode(empty_token)), "1a 00");

  // A mask without paths is written as its key and a zero length.
  EXPECT_EQ(hex(encode(with_read_mask(GetTransactionRequest{}, FieldMaskUtil::from_str("")))), "12 00");
  // The checkpoint mask sits in field 3 and wraps the same path pieces mask_bytes builds.
  EXPECT_EQ(hex(encode(with_read_mask(GetCheckpointRequest{}, checkpoint_read_mask()))),
            hex(testing::lf(3, mask_bytes({"summary", "signature"}))));

  SimulateTransactionRequest mode;
  mode.set_mode(-1);  // sign-extended to ten bytes
  EXPECT_EQ(hex(encode(mode)), "18 ff ff ff ff ff ff ff ff ff 01");
}

// Every field of every request set, to see each key as written.
TEST(RequestEncoding, KeysOfEveryRequestField) {
  const std::string m = bytes({0x00});  // an empty read mask's length
  struct Case {
    const char* name;
    std::string encoded;
    std::string expected;
  };
  std::vector<Case> cases;

  GetObjectRequest get_object;
  get_object.set_object_id("a");
  get_object.set_version(1);
  // Asking for the mutable mask makes it present even with no paths. It is then written as its key
  // and length 0 (0x1A 0 here, field 3).
  get_object.mutable_read_mask();
  cases.push_back({"GetObjectRequest", encode(get_object), bytes({0x0A, 1, 'a', 0x10, 1, 0x1A, 0})});

  // with_read_mask with an empty mask still marks the field present, as the trailing 0x12 0 shows.
  auto get_transaction = with_read_mask(with_digest({}, "d"), {});
  cases.push_back({"GetTransactionRequest", encode(get_transaction), bytes({0x0A, 1, 'd', 0x12, 0})});

  auto get_challenge = with_challenge_id({}, "c");
  get_challenge.mutable_read_mask();
  cases.push_back({"GetChallengeRequest", encode(get_challenge), bytes({0x0A, 1, 'c', 0x12, 0})});

  GetCheckpointRequest by_number;
  by_number.set_sequence_number(7);
  by_number.mutable_read_mask();
  // The two checkpoint ids are field 1 (varint) and field 2 (bytes). The mask stays in field 3
  // whichever id is used.
  cases.push_back({"GetCheckpointRequest by number", encode(by_number), bytes({0x08, 7, 0x1A, 0})});
  GetCheckpointRequest by_digest;
  by_digest.set_digest("x");
  by_digest.mutable_read_mask();
  cases.push_back({"GetCheckpointRequest by digest", encode(by_digest), bytes({0x12, 1, 'x', 0x1A, 0})});

  GetEpochRequest get_epoch;
  get_epoch.set_epoch(3);
  get_epoch.mutable_read_mask();
  cases.push_back({"GetEpochRequest", encode(get_epoch), bytes({0x08, 3, 0x12, 0})});

  GetBalanceRequest get_balance;
  get_balance.set_owner("o");
  // No mask is set on this request, so the owner is its whole encoding.
  cases.push_back({"GetBalanceRequest", encode(get_balance), bytes({0x0A, 1, 'o'})});

  ListOwnedObjectsRequest owned;
  owned.set_owner("o");
  owned.set_page_size(100);
  owned.set_page_token("t");
  owned.mutable_read_mask();
  owned.set_object_type("Coin");
  // Fields come out in tag order 1 to 5, with the empty mask (0x22 0) between page_token and
  // object_type.
  cases.push_back({"ListOwnedObjectsRequest", encode(owned),
                   bytes({0x0A, 1, 'o', 0x10, 100, 0x1A, 1, 't', 0x22, 0, 0x2A, 4}) + "Coin"});

  ListTargetsRequest targets;
  targets.set_status("s");
  targets.set_epoch(2);
  targets.set_page_size(5);
  targets.set_page_token("t");
  targets.mutable_read_mask();
  cases.push_back({"ListTargetsRequest", encode(targets),
                   bytes({0x0A, 1, 's', 0x10, 2, 0x18, 5, 0x22, 1, 't', 0x2A, 0})});

  ListChallengesRequest challenges;
  challenges.set_target_id("i");
  challenges.set_status("s");
  challenges.set_epoch(2);
  challenges.set_page_size(5);
  challenges.set_page_token("t");
  challenges.mutable_read_mask();
  cases.push_back({"ListChallengesRequest", encode(challenges),
                   bytes({0x0A, 1, 'i', 0x12, 1, 's', 0x18, 2, 0x20, 5, 0x2A, 1, 't', 0x32, 0})});

  cases.push_back({"SubscribeCheckpointsRequest", encode(with_read_mask(SubscribeCheckpointsRequest{}, {})),
                   bytes({0x0A, 0})});

  // The empty transaction, one empty UserSignature and the empty mask each appear as key plus zero
  // length, in fields 1, 2 and 3.
  auto execute = with_read_mask(with_signatures(new_execute_transaction_request({}), {UserSignature{}}), {});
  cases.push_back({"ExecuteTransactionRequest", encode(execute), bytes({0x0A, 0, 0x12, 0, 0x1A, 0})});

  auto simulate = with_read_mask(with_transaction({}, {}), {});
  simulate.set_mode(1);
  // mode is a varint in field 3 (0x18), written after the transaction and the mask.
  cases.push_back({"SimulateTransactionRequest", encode(simulate), bytes({0x0A, 0, 0x12, 0, 0x18, 1})});

  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), hex(c.expected)) << c.name;
}

TEST(RequestEncoding, GetCheckpointWithoutIdWritesOnlyItsMask) {
  // With neither sequence_number nor digest set, only field 3 is written: length 3, holding one
  // path entry for "a".
  const auto request = with_read_mask(GetCheckpointRequest{}, FieldMaskUtil::from_paths({"a"}));
  EXPECT_EQ(hex(encode(request)), "1a 03 0a 01 61");
}

TEST(RequestEncoding, NewGetObjectRequestWritesTheIdAsPrefixedLowercaseHex) {
  // An all-zero id still yields a full 64-digit hex string. The constructor sets no version and no
  // mask.
  std::array<std::uint8_t, 32> zero{};
  const auto zero_request = new_get_object_request(zero);
  EXPECT_EQ(zero_request.object_id(), "0x" + std::string(64, '0'));
  EXPECT_FALSE(zero_request.has_version());
  EXPECT_FALSE(zero_request.has_read_mask());

  // Each byte becomes two lowercase digits with its leading zero kept. So 0x0A 0xBC start the text
  // as "0x0abc", 0xFF ends it as "ff", and the length is 2 + 32 × 2 = 66.
  std::array<std::uint8_t, 32> id{};
  id[0] = 0x0A;
  id[1] = 0xBC;
  id[31] = 0xFF;
  const auto request = new_get_object_request(id);
  EXPECT_EQ(request.object_id().size(), 66u);
  EXPECT_EQ(request.object_id().substr(0, 6), "0x0abc");
  EXPECT_EQ(request.object_id().substr(64), "ff");

  types::ObjectID object_id;
  object_id.bytes = id;
  EXPECT_EQ(new_get_object_request(object_id).object_id(), request.object_id());
  EXPECT_EQ(new_get_object_request(types::ObjectID::zero()).object_id(), zero_request.object_id());
}

TEST(RequestEncoding, SettersReplaceTheirFieldAndKeepTheOthers) {
  // Replacing the digest leaves the five-path transaction mask intact.
  auto request = with_read_mask(with_digest({}, "first"), transaction_read_mask());
  request = with_digest(std::move(request), "second");
  EXPECT_EQ(request.digest(), "second");
  EXPECT_EQ(request.read_mask().paths_size(), 5);

  UserSignature a, b;
  a.set_scheme(SIGNATURE_SCHEME_ED25519);
  b.set_scheme(SIGNATURE_SCHEME_MULTISIG);
  // with_signatures replaces the whole list rather than appending, so three signatures followed by
  // two leaves two. ED25519 is still written (08 00), and MULTISIG encodes as 2.
  auto execute = with_signatures(new_execute_transaction_request({}), {a, b, a});
  execute = with_signatures(std::move(execute), {a, b});
  // Two signatures, written as two field 2 entries in order.
  EXPECT_EQ(hex(encode(execute)), "0a 00 12 02 08 00 12 02 08 02");
}

TEST(RequestEncoding, FixedReadMasks) {
  auto paths = [](const FieldMask& mask) { return std::vector<std::string>(mask.paths().begin(), mask.paths().end()); };
  using V = std::vector<std::string>;
  EXPECT_EQ(paths(object_read_mask()),
            (V{"object_id", "version", "digest", "object_type", "owner", "contents", "previous_transaction"}));
  EXPECT_EQ(paths(transaction_read_mask()), (V{"digest", "effects", "checkpoint", "timestamp", "balance_changes"}));
  EXPECT_EQ(paths(checkpoint_read_mask()), (V{"summary", "signature"}));
  EXPECT_EQ(paths(epoch_read_mask()), (V{"epoch", "protocol_config.protocol_version"}));
  EXPECT_EQ(paths(system_state_read_mask()), (V{"system_state", "epoch"}));
  EXPECT_EQ(paths(architecture_version_read_mask()), (V{"epoch", "protocol_config"}));
  EXPECT_EQ(paths(execute_transaction_read_mask()), (V{"effects", "balance_changes", "objects"}));
  EXPECT_EQ(paths(simulate_transaction_read_mask()),
            (V{"transaction.effects", "transaction.balance_changes", "transaction.objects"}));
  EXPECT_EQ(paths(subscribe_checkpoints_read_mask()), (V{"transactions.digest", "sequence_number"}));
  // The default target mask is a 116-character text that target_read_mask without an argument
  // turns into 10 paths.
  EXPECT_EQ(kDefaultTargetReadMask.size(), 116u);
  EXPECT_EQ(paths(target_read_mask(std::nullopt)).size(), 10u);
}

// Messages nested in ExecuteTransactionRequest, as the client writes them.
TEST(TransactionEncoding, NestedMessagesPresenceAndPacking) {
  struct Case {
    const char* name;
    std::string encoded;
    std::string expected;
  };
  std::vector<Case> cases;

  PayCoins pay;
  pay.add_amounts(1);
  pay.add_amounts(300);
  // Repeated amounts are packed into one field 2 entry. 1 takes one byte, and 300 needs two varint
  // bytes: 0xAC (low seven bits 0x2C plus the continuation bit), then 0x02 (300 >> 7). The length
  // is therefore 3.
  cases.push_back({"PayCoins amounts packed", encode(pay), bytes({0x12, 3, 0x01, 0xAC, 0x02})});

  RevealModel reveal;
  reveal.add_embedding(1.0f);
  // 1.0f is written as its little-endian IEEE 754 bytes, 00 00 80 3F, inside a packed field 3 of
  // length 4.
  cases.push_back({"embedding packed", encode(reveal), bytes({0x1A, 4, 0x00, 0x00, 0x80, 0x3F})});

  SubmitData submit;
  submit.set_distance_score(0.0f);
  // A present 0.0 score is written as fixed32 field 6, key 6 × 8 + 5 = 0x35, followed by four zero
  // bytes.
  cases.push_back({"distance_score 0.0", encode(submit), bytes({0x35, 0, 0, 0, 0})});

  TransferCoin transfer;
  transfer.set_amount(0);
  // amount 0 is written because it was set. clear_amount then removes it, so the next case sees
  // only the coin.
  cases.push_back({"TransferCoin amount 0", encode(transfer), bytes({0x10, 0})});
  transfer.clear_amount();
  transfer.mutable_coin();  // an ObjectReference without fields still appears
  cases.push_back({"TransferCoin empty coin", encode(transfer), bytes({0x0A, 0})});

  TransactionKind challenge;
  challenge.mutable_initiate_challenge();
  // Tags above 15 need two-byte keys. 26 × 8 + 2 = 210 gives D2 01, tag 28 gives 226 = E2 01, and
  // tag 32 gives 258 = 82 02.
  cases.push_back({"InitiateChallenge is field 26", encode(challenge), bytes({0xD2, 0x01, 0})});
  TransactionKind report;
  report.mutable_report_submission();
  cases.push_back({"ReportSubmission is field 28", encode(report), bytes({0xE2, 0x01, 0})});
  TransactionKind claim;
  claim.mutable_claim_challenge_bond();
  cases.push_back({"ClaimChallengeBond is field 32", encode(claim), bytes({0x82, 0x02, 0})});
  TransactionKind rate;
  rate.mutable_set_commission_rate();
  // SetCommissionRate, field 9 (0x4A), appears with zero length when its new_rate is left unset.
  cases.push_back({"SetCommissionRate without new_rate", encode(rate), bytes({0x4A, 0})});

  Transaction transaction;
  transaction.mutable_kind();
  // A kind with none of its members chosen is still written as field 2 of length 0.
  cases.push_back({"TransactionKind without member", encode(transaction), bytes({0x12, 0})});

  ModelWeightsManifest manifest;
  cases.push_back({"decryption_key absent", encode(manifest), ""});
  // Absent and empty decryption_key differ on the wire: nothing versus 12 00.
  manifest.set_decryption_key("");
  cases.push_back({"decryption_key empty", encode(manifest), bytes({0x12, 0})});

  MultisigMember member;
  member.set_weight(1);
  cases.push_back({"MultisigMember without key", encode(member), bytes({0x10, 1})});
  // Making the key present puts field 1 before weight, even though it was set after.
  member.mutable_public_key();
  cases.push_back({"MultisigMember with empty key", encode(member), bytes({0x0A, 0, 0x10, 1})});

  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), hex(c.expected)) << c.name;
}

}  // namespace
}  // namespace vorn::rpc
