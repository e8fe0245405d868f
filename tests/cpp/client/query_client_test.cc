// The query client against scripted calls: the request bytes and read masks each query sends,
// the reply checks with their exact texts, and the reply converters.
#include "client/query_client.h"

#include <gtest/gtest.h>

#include "fake_calls.h"
#include "rpc/field_mask_util.h"
#include "rpc/methods.h"
#include "rpc/requests.h"
#include "support/run_awaitable.h"

namespace vorn::client {
namespace {

using testing::ScriptedCalls;
using vorn::testing::run_awaitable;

// Each test queues scripted replies on one shared ScriptedCalls and drives a Client bound to it.
// Every call the client makes, failed ones included, is appended to script->requests. A request
// index later in a test therefore counts all calls made before it, whatever their method.
struct QueryClient : ::testing::Test {
  // script is declared before client, and members are initialised in declaration order, so the
  // shared pointer already exists when scripted_call(script) runs in client's initialiser.
  std::shared_ptr<ScriptedCalls> script = std::make_shared<ScriptedCalls>();
  Client client{testing::scripted_call(script)};

  template <class M>
  M sent(std::size_t index = 0) {
    EXPECT_LT(index, script->requests.size());
    M message;
    EXPECT_TRUE(message.ParseFromString(script->requests.at(index).bytes));
    return message;
  }
};

// Copies the mask's repeated paths into a vector, so EXPECT_EQ compares whole masks, order
// included.
std::vector<std::string> paths_of(const google::protobuf::FieldMask& mask) {
  return {mask.paths().begin(), mask.paths().end()};
}

// Scripted replies carry this one-entry metadata so the tests can tell which error paths keep the
// reply's metadata and which drop it.
net::Metadata some_metadata() {
  net::Metadata metadata;
  metadata.append("x-node", "7");
  return metadata;
}

TEST_F(QueryClient, GetObjectSendsIdVersionAndTheSevenPaths) {
  rpc::GetObjectResponse reply;
  *reply.mutable_object() = testing::wire_object(0x42, 9);
  // The same reply is queued twice because the test makes two get_object calls; the version 9 in
  // the wire object is what data().version reports.
  script->reply(rpc::methods::kGetObject, reply);
  script->reply(rpc::methods::kGetObject, reply);
  auto id = types::ObjectID::from_str("0x42");
  ASSERT_TRUE(id.ok());

  // Version 0 is an explicit request for version 0, not "latest", as the has_version check below
  // shows.
  auto object = run_awaitable(client.get_object(*id, 0));
  ASSERT_TRUE(object.ok()) << object.error().message();
  EXPECT_EQ(object->data().version.value, 9u);
  EXPECT_EQ(script->requests[0].path, "/vorn.rpc.LedgerService/GetObject");
  auto request = sent<rpc::GetObjectRequest>(0);
  // The id goes out as text with a "0x" prefix followed by the fixture's hex form.
  EXPECT_EQ(request.object_id(), "0x" + testing::hex_id(0x42));
  ASSERT_TRUE(request.has_version());  // version 0 is sent present
  EXPECT_EQ(request.version(), 0u);
  // get_object always asks for exactly these seven paths, in this order.
  EXPECT_EQ(paths_of(request.read_mask()), (std::vector<std::string>{"object_id", "version", "digest", "object_type",
                                                                     "owner", "contents", "previous_transaction"}));

  // With std::nullopt the version field is left absent in the second recorded request.
  ASSERT_TRUE(run_awaitable(client.get_object(*id, std::nullopt)).ok());
  EXPECT_FALSE(sent<rpc::GetObjectRequest>(1).has_version());
}

TEST_F(QueryClient, GetObjectFailures) {
  // Replies are consumed in queue order, one for each of the four get_object calls below, so this
  // script order matches the order of the checks.
  script->reply(rpc::methods::kGetObject, rpc::GetObjectResponse{}, some_metadata());
  auto bad = testing::wire_object(1);
  // The previous_transaction text holds characters outside the Base58 alphabet, so converting the
  // object fails.
  bad.set_previous_transaction("not base58 0OIl");
  rpc::GetObjectResponse bad_reply;
  *bad_reply.mutable_object() = bad;
  script->reply(rpc::methods::kGetObject, bad_reply, some_metadata());
  // A failed call hands back a node status, which the client returns unchanged (see from_node).
  script->fail(rpc::methods::kGetObject, net::Status(net::Code::NotFound, "object 0x1 not found"));
  // Raw reply bytes that do not parse as a GetObjectResponse.
  script->reply_bytes(rpc::methods::kGetObject, "\x0a\x05\x01", some_metadata());

  // The id is irrelevant here because every reply is scripted; zero() just supplies a valid
  // ObjectID.
  auto missing = run_awaitable(client.get_object(types::ObjectID::zero(), std::nullopt));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), net::Code::NotFound);
  EXPECT_EQ(missing.error().status_message(), "no object returned");
  // The client's own NotFound for an empty reply does not carry the reply's metadata.
  EXPECT_TRUE(missing.error().metadata().empty());

  auto unconvertible = run_awaitable(client.get_object(types::ObjectID::zero(), std::nullopt));
  ASSERT_FALSE(unconvertible.ok());
  EXPECT_EQ(unconvertible.error().code(), net::Code::Unknown);
  // rfind(prefix, 0) == 0 is a prefix test: only the start of the message is fixed, and the
  // description that follows only has to name previous_transaction.
  EXPECT_EQ(unconvertible.error().status_message().rfind(
                "error converting from protobuf: field: object reason: FIELD_INVALID description: ", 0),
            0u)
      << unconvertible.error().status_message();
  EXPECT_NE(unconvertible.error().status_message().find("previous_transaction"), std::string::npos);
  // Conversion failures keep the metadata of the reply they came from.
  EXPECT_EQ(unconvertible.error().metadata(), some_metadata());

  auto from_node = run_awaitable(client.get_object(types::ObjectID::zero(), std::nullopt));
  ASSERT_FALSE(from_node.ok());
  EXPECT_EQ(from_node.error(), net::Status(net::Code::NotFound, "object 0x1 not found"));

  auto undecodable = run_awaitable(client.get_object(types::ObjectID::zero(), std::nullopt));
  ASSERT_FALSE(undecodable.ok());
  // A decode failure maps to Internal and, like a conversion failure, keeps the reply metadata.
  EXPECT_EQ(undecodable.error().code(), net::Code::Internal);
  EXPECT_EQ(undecodable.error().status_message().rfind("protobuf decode error: ", 0), 0u);
  EXPECT_EQ(undecodable.error().metadata(), some_metadata());
}

TEST_F(QueryClient, CheckpointRequestsAndChecks) {
  script->reply(rpc::methods::kGetCheckpoint, rpc::GetCheckpointResponse{});
  script->reply(rpc::methods::kGetCheckpoint, rpc::GetCheckpointResponse{});
  rpc::GetCheckpointResponse no_summary;
  // Creating only the signature makes the checkpoint present but leaves its summary absent; this
  // drives the FIELD_MISSING case of the third call.
  no_summary.mutable_checkpoint()->mutable_signature();
  script->reply(rpc::methods::kGetCheckpoint, no_summary, some_metadata());

  // std::nullopt asks for the latest checkpoint by leaving the checkpoint_id oneof unset.
  auto latest = run_awaitable(client.get_checkpoint(std::nullopt));
  ASSERT_FALSE(latest.ok());
  EXPECT_EQ(latest.error().status_message(), "no checkpoint returned");
  EXPECT_EQ(latest.error().code(), net::Code::NotFound);
  auto request = sent<rpc::GetCheckpointRequest>(0);
  EXPECT_EQ(request.checkpoint_id_case(), rpc::GetCheckpointRequest::CHECKPOINT_ID_NOT_SET);
  EXPECT_EQ(paths_of(request.read_mask()), (std::vector<std::string>{"summary", "signature"}));

  // Sequence number 0 still selects the kSequenceNumber case, so it stays distinct from a request
  // for the latest checkpoint.
  ASSERT_FALSE(run_awaitable(client.get_checkpoint(0)).ok());
  auto zero = sent<rpc::GetCheckpointRequest>(1);
  EXPECT_EQ(zero.checkpoint_id_case(), rpc::GetCheckpointRequest::kSequenceNumber);
  EXPECT_EQ(zero.sequence_number(), 0u);

  auto missing_summary = run_awaitable(client.get_checkpoint(5));
  ASSERT_FALSE(missing_summary.ok());
  // Summary conversion errors come back as Unknown and keep the reply metadata; the empty-reply
  // NotFound above has no metadata to keep.
  EXPECT_EQ(missing_summary.error().code(), net::Code::Unknown);
  EXPECT_EQ(missing_summary.error().status_message(),
            "error converting from protobuf: field: summary reason: FIELD_MISSING");
  EXPECT_EQ(missing_summary.error().metadata(), some_metadata());
}

TEST_F(QueryClient, EpochProtocolVersionAndSystemState) {
  rpc::GetEpochResponse with_version;
  with_version.mutable_epoch()->set_epoch(3);
  with_version.mutable_epoch()->mutable_protocol_config()->set_protocol_version(17);
  script->reply(rpc::methods::kGetEpoch, with_version);
  auto version = run_awaitable(client.get_protocol_version());
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(*version, 17u);
  auto request = sent<rpc::GetEpochRequest>(0);
  // get_protocol_version leaves the epoch unset and asks only for the epoch and the nested
  // protocol version.
  EXPECT_FALSE(request.has_epoch());
  EXPECT_EQ(paths_of(request.read_mask()), (std::vector<std::string>{"epoch", "protocol_config.protocol_version"}));

  rpc::GetEpochResponse no_version;
  // protocol_config is present but protocol_version is unset.
  no_version.mutable_epoch()->mutable_protocol_config();
  // An absent epoch and an epoch without a version give the same NotFound status.
  for (const auto& reply : {rpc::GetEpochResponse{}, no_version}) {
    script->reply(rpc::methods::kGetEpoch, reply);
    auto missing = run_awaitable(client.get_protocol_version());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), net::Status(net::Code::NotFound, "protocol version not found"));
  }

  script->reply(rpc::methods::kGetEpoch, with_version);
  // get_epoch(0) sends the epoch field even for 0; it is the fourth call of the test, hence
  // request index 3.
  auto epoch = run_awaitable(client.get_epoch(0));
  ASSERT_TRUE(epoch.ok());
  ASSERT_TRUE(epoch->has_value());
  EXPECT_EQ((*epoch)->epoch, 3u);
  ASSERT_TRUE(sent<rpc::GetEpochRequest>(3).has_epoch());

  // Three replies, one for each get_latest_system_state call, checked in turn: no epoch, epoch
  // without system_state, and an empty system_state that fails conversion.
  rpc::GetEpochResponse no_state;
  no_state.mutable_epoch()->set_epoch(3);
  rpc::GetEpochResponse bad_state;
  bad_state.mutable_epoch()->mutable_system_state();
  script->reply(rpc::methods::kGetEpoch, rpc::GetEpochResponse{});
  script->reply(rpc::methods::kGetEpoch, no_state);
  script->reply(rpc::methods::kGetEpoch, bad_state, some_metadata());
  auto no_epoch = run_awaitable(client.get_latest_system_state());
  ASSERT_FALSE(no_epoch.ok());
  EXPECT_EQ(no_epoch.error(), net::Status(net::Code::NotFound, "epoch not found in get system state response"));
  // Index 4 is the first system-state call; its mask lists system_state before epoch, and it
  // requests no particular epoch.
  EXPECT_EQ(paths_of(sent<rpc::GetEpochRequest>(4).read_mask()), (std::vector<std::string>{"system_state", "epoch"}));
  EXPECT_FALSE(sent<rpc::GetEpochRequest>(4).has_epoch());
  auto missing_state = run_awaitable(client.get_latest_system_state());
  ASSERT_FALSE(missing_state.ok());
  EXPECT_EQ(missing_state.error(),
            net::Status(net::Code::NotFound, "system_state not found in get system state response"));
  auto unconvertible = run_awaitable(client.get_latest_system_state());
  ASSERT_FALSE(unconvertible.ok());
  EXPECT_EQ(unconvertible.error().code(), net::Code::Internal);
  EXPECT_EQ(unconvertible.error().status_message().rfind("system_state could not be converted to domain type: ", 0),
            0u);
  // Unlike the get_object conversion error, this Internal error drops the reply metadata.
  EXPECT_TRUE(unconvertible.error().metadata().empty());

  script->reply(rpc::methods::kGetEpoch, rpc::GetEpochResponse{});
  // An empty reply to get_epoch is a success holding an empty optional, not an error; it is the
  // eighth call, hence index 7.
  auto no_info = run_awaitable(client.get_epoch(std::nullopt));
  ASSERT_TRUE(no_info.ok());
  EXPECT_FALSE(no_info->has_value());
  EXPECT_FALSE(sent<rpc::GetEpochRequest>(7).has_epoch());
  EXPECT_EQ(paths_of(sent<rpc::GetEpochRequest>(7).read_mask()),
            (std::vector<std::string>{"epoch", "protocol_config.protocol_version"}));
}

TEST_F(QueryClient, BalanceAndPassThroughQueries) {
  rpc::GetBalanceResponse balance;
  balance.set_balance(1234);
  script->reply(rpc::methods::kGetBalance, balance);
  script->reply(rpc::methods::kGetBalance, rpc::GetBalanceResponse{});
  // The address is all zero bytes except the first, which is 0xab.
  types::VornAddress owner{};
  owner.bytes[0] = 0xab;
  auto got = run_awaitable(client.get_balance(owner));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 1234u);
  // The owner goes out as 64 hex digits with no "0x" prefix: "ab" plus 62 zeros, one byte for
  // every two digits.
  EXPECT_EQ(sent<rpc::GetBalanceRequest>(0).owner(), "ab" + std::string(62, '0'));
  auto missing = run_awaitable(client.get_balance(owner));
  ASSERT_FALSE(missing.ok());
  // A reply without a balance gives this NotFound status.
  EXPECT_EQ(missing.error(), net::Status(net::Code::NotFound, "balance not found in response"));

  rpc::ListTargetsResponse target_page;
  // The returned target id "ab" comes back as "0xab", so the converter adds the prefix.
  target_page.add_targets()->set_id("ab");
  target_page.set_next_page_token("next");
  script->reply(rpc::methods::kListTargets, target_page);
  script->reply(rpc::methods::kListTargets, rpc::ListTargetsResponse{});
  // The mask text is split on commas and each piece trimmed: " id " becomes "id", " " becomes "",
  // and "status" stays. That gives three paths, with the empty one kept.
  auto page = run_awaitable(client.list_targets(TargetQuery{std::nullopt, 4, 3, " id , ,status"}));
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->targets.size(), 1u);
  EXPECT_EQ(page->targets[0].id, "0xab");
  EXPECT_EQ(page->next_page_token, "next");
  // The expected request is built by hand and compared as serialised bytes, so epoch, page size
  // and every mask path must match exactly.
  rpc::ListTargetsRequest targets;
  targets.set_epoch(4);
  targets.set_page_size(3);
  *targets.mutable_read_mask() = rpc::FieldMaskUtil::from_paths({"id"});
  targets.mutable_read_mask()->add_paths("");  // the caller's empty piece is sent
  targets.mutable_read_mask()->add_paths("status");
  // Index 2 is the third call of the test, after the two balance calls.
  EXPECT_EQ(script->requests[2].bytes, targets.SerializeAsString());
  EXPECT_EQ(script->requests[2].path, "/vorn.rpc.StateService/ListTargets");
  ASSERT_TRUE(run_awaitable(client.list_targets(TargetQuery{})).ok());
  // A default TargetQuery sends no epoch or page size, only the default mask from
  // target_read_mask(std::nullopt).
  EXPECT_EQ(script->requests[3].bytes,
            rpc::with_read_mask(rpc::ListTargetsRequest(), rpc::target_read_mask(std::nullopt)).SerializeAsString());

  rpc::GetChallengeResponse challenge;
  challenge.mutable_challenge()->set_target_id("cd");
  script->reply(rpc::methods::kGetChallenge, rpc::GetChallengeResponse{});
  script->reply(rpc::methods::kGetChallenge, challenge);
  // An empty challenge reply is a success holding an empty optional.
  auto none = run_awaitable(client.get_challenge("0x01"));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // The challenge request is exactly with_challenge_id applied to an empty request, with the id
  // text passed through as given.
  EXPECT_EQ(script->requests[4].bytes, rpc::with_challenge_id({}, "0x01").SerializeAsString());
  auto found = run_awaitable(client.get_challenge("0x01"));
  ASSERT_TRUE(found.ok() && found->has_value());
  // The challenge's target id gets the same "0x" prefix as list_targets ids.
  EXPECT_EQ((*found)->target_id, "0xcd");

  script->reply(rpc::methods::kListChallenges, rpc::ListChallengesResponse{});
  // Only the set query fields reach the request: the target id and epoch 7. This is the seventh
  // call of the test, hence index 6.
  ASSERT_TRUE(run_awaitable(client.list_challenges(ChallengeQuery{"0x02", std::nullopt, 7, std::nullopt})).ok());
  rpc::ListChallengesRequest challenges;
  challenges.set_target_id("0x02");
  challenges.set_epoch(7);
  EXPECT_EQ(script->requests[6].bytes, challenges.SerializeAsString());
  // A node failure for list_challenges passes through unchanged, like the get_object one.
  script->fail(rpc::methods::kListChallenges, net::Status(net::Code::Unavailable, "down"));
  auto failed = run_awaitable(client.list_challenges(ChallengeQuery{}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), net::Status(net::Code::Unavailable, "down"));
}

// Each converter is called directly, with just enough filled in to reach the next missing part, so
// the expected texts show the order in which the converters check.
TEST(ReplyConverters, MissingPartsInOrder) {
  // Turns a result into "ok" or its message, so an unexpected success shows up as "ok" in the
  // failure output.
  auto text = [](const auto& result) { return result.ok() ? std::string("ok") : result.error().message(); };
  EXPECT_EQ(text(simulation_result_try_from_proto(rpc::SimulateTransactionResponse{})),
            "error converting from protobuf: field: transaction reason: FIELD_MISSING");
  rpc::ExecuteTransactionResponse no_effects;
  // The transaction is present with a digest, so the next check, for effects, is the one that
  // fails.
  no_effects.mutable_transaction()->set_digest("x");
  EXPECT_EQ(text(execute_transaction_response_try_from_proto(no_effects)),
            "error converting from protobuf: field: effects reason: FIELD_MISSING");

  rpc::ExecutedTransaction executed;
  // An empty ExecutedTransaction fails on the digest before anything else.
  EXPECT_EQ(text(transaction_query_result_try_from_proto(executed)),
            "error converting from protobuf: field: digest reason: FIELD_MISSING");
  executed.set_digest("0OIl");
  EXPECT_EQ(text(transaction_query_result_try_from_proto(executed))
                .rfind("error converting from protobuf: field: digest reason: FIELD_INVALID description: ", 0),
            0u);
  // A Base58 encoding of 32 bytes passes the digest check and moves the failure on to effects.
  executed.set_digest(encoding::encode_base58(std::vector<std::uint8_t>(32, 1)));
  EXPECT_EQ(text(transaction_query_result_try_from_proto(executed)),
            "error converting from protobuf: field: effects reason: FIELD_MISSING");

  rpc::Checkpoint checkpoint;
  // A checkpoint with only a signature fails on its summary.
  checkpoint.mutable_signature();
  EXPECT_EQ(text(certified_checkpoint_summary_try_from_proto(checkpoint)),
            "error converting from protobuf: field: summary reason: FIELD_MISSING");
}

}  // namespace
}  // namespace vorn::client
