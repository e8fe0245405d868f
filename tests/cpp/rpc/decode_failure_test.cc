// Replies that must not decode, and the path each failure names.
#include <random>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include "google/rpc/status.pb.h"
#include "rpc/decode.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"
#include "wire_bytes.h"

namespace vorn::rpc {
namespace {

using testing::bytes;
using testing::lf;
using testing::vf;

using Path = std::vector<DecodePathEntry>;

// Decodes data as M and hands back its error; a reply that decodes anyway fails the test and
// yields a default-constructed DecodeError, so the caller's checks still run against something.
template <class M>
DecodeError failure_of(const std::string& data) {
  auto decoded = decode<M>(data);
  EXPECT_FALSE(decoded.ok());
  if (decoded.ok()) return {};
  return decoded.error();
}

// 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so any text field given
// these bytes must be refused.
const std::string kBadUtf8 = bytes({0xC3, 0x28});

TEST(DecodeFailure, ObjectVersionSentLengthDelimited) {
  // Object.version is a varint field but arrives length-delimited; the path lists the innermost
  // field first and ends at the reply's own field.
  const auto error = failure_of<GetObjectResponse>(lf(1, lf(2, "x")));
  EXPECT_EQ(error.description, "wrong wire type length-delimited, expected varint");
  EXPECT_EQ(error.path, (Path{{"Object", "version"}, {"GetObjectResponse", "object"}}));
  // message() prefixes the description, then names the innermost entry as Type.field after "at"
  // and the enclosing one after "in".
  EXPECT_EQ(error.message(),
            "protobuf decode error: wrong wire type length-delimited, expected varint"
            " at Object.version in GetObjectResponse.object");
}

TEST(DecodeFailure, ExecutionErrorDescriptionAndDetails) {
  auto reply_with_error = [](const std::string& execution_error) {
    // GetTransactionResponse.transaction > ExecutedTransaction.effects >
    // TransactionEffects.status > ExecutionStatus.error
    return lf(1, lf(4, lf(1, lf(2, execution_error))));
  };
  // The enclosing part of every expected path, innermost first, matching the nesting that
  // reply_with_error builds from the reply inward.
  const Path outer = {{"ExecutionStatus", "error"},
                      {"TransactionEffects", "status"},
                      {"ExecutedTransaction", "effects"},
                      {"GetTransactionResponse", "transaction"}};
  // Puts the failing ExecutionError entry in front of the shared enclosing path, since paths run
  // from the innermost field outward.
  auto with_outer = [&](DecodePathEntry inner) {
    Path path{std::move(inner)};
    path.insert(path.end(), outer.begin(), outer.end());
    return path;
  };

  auto bad_text = failure_of<GetTransactionResponse>(reply_with_error(lf(1, kBadUtf8)));
  EXPECT_EQ(bad_text.description, "string is not valid UTF-8");
  EXPECT_EQ(bad_text.path, with_outer({"ExecutionError", "description"}));

  // A varint where description text is expected fails at the same field; only the path is compared
  // here, not the wording.
  auto as_varint = failure_of<GetTransactionResponse>(reply_with_error(vf(1, 5)));
  EXPECT_EQ(as_varint.path, with_outer({"ExecutionError", "description"}));

  // Both members of the oneof are named by the oneof.
  for (int member : {3, 4}) {
    // Fields 3 and 4 are the oneof's members; a bad value in either is reported under the oneof's
    // name error_details, not the member's own.
    auto bad_member = failure_of<GetTransactionResponse>(reply_with_error(lf(member, kBadUtf8)));
    EXPECT_EQ(bad_member.path, with_outer({"ExecutionError", "error_details"})) << member;
  }
}

TEST(DecodeFailure, ValidatorNetAddressInsideTheSystemState) {
  // GetEpochResponse.epoch > Epoch.system_state > SystemState.validators >
  // ValidatorSet.validators > Validator.net_address
  const auto error = failure_of<GetEpochResponse>(lf(1, lf(3, lf(5, lf(2, vf(8, 0) + lf(5, kBadUtf8))))));
  EXPECT_EQ(error.path, (Path{{"Validator", "net_address"},
                              {"ValidatorSet", "validators"},
                              {"SystemState", "validators"},
                              {"Epoch", "system_state"},
                              {"GetEpochResponse", "epoch"}}));
}

TEST(DecodeFailure, PathsThroughOneofsMapsAndStatusDetails) {
  struct Case {
    const char* name;
    DecodeError error;
    Path path;
  };
  // Oneof members appear in a path under the oneof's name, as TransactionKind.kind. Map entries
  // appear only as the map field, with no level for the entry or its key and value. Status details
  // appear under Status.details with the Any type's own field. Each case decodes while the vector
  // is built, so a reply that wrongly decodes is reported there.
  const std::vector<Case> cases = {
      {"coin version inside the transaction kind",
       // ExecuteTransactionResponse.transaction > ExecutedTransaction.transaction >
       // Transaction.kind > TransactionKind.transfer_coin > TransferCoin.coin
       failure_of<ExecuteTransactionResponse>(lf(1, lf(2, lf(2, lf(10, lf(1, lf(2, ""))))))),
       {{"ObjectReference", "version"},
        {"TransferCoin", "coin"},
        {"TransactionKind", "kind"},
        {"Transaction", "kind"},
        {"ExecutedTransaction", "transaction"},
        {"ExecuteTransactionResponse", "transaction"}}},
      {"float sent as a varint",
       failure_of<ListTargetsResponse>(lf(1, vf(4, 1))),
       {{"Target", "distance_threshold"}, {"ListTargetsResponse", "targets"}}},
      {"map value: a model's owner",
       failure_of<GetEpochResponse>(lf(1, lf(3, lf(11, lf(1, lf(1, "k") + lf(2, lf(1, kBadUtf8))))))),
       {{"Model", "owner"},
        {"ModelRegistry", "active_models"},
        {"SystemState", "model_registry"},
        {"Epoch", "system_state"},
        {"GetEpochResponse", "epoch"}}},
      {"map key",
       failure_of<GetEpochResponse>(lf(1, lf(8, lf(3, lf(1, kBadUtf8) + lf(2, "v"))))),
       {{"ProtocolConfig", "attributes"}, {"Epoch", "protocol_config"}, {"GetEpochResponse", "epoch"}}},
      {"map value of the wrong wire type",
       failure_of<GetEpochResponse>(lf(1, lf(8, lf(2, lf(1, "flag") + lf(2, ""))))),
       {{"ProtocolConfig", "feature_flags"}, {"Epoch", "protocol_config"}, {"GetEpochResponse", "epoch"}}},
      {"status detail type URL",
       failure_of<google::rpc::Status>(lf(3, lf(1, kBadUtf8))),
       {{"Any", "type_url"}, {"Status", "details"}}},
      {"packed uint32 with a truncated varint",
       failure_of<GetCheckpointResponse>(lf(1, lf(4, lf(3, bytes({0x01, 0x80}))))),
       {{"ValidatorAggregatedSignature", "bitmap"},
        {"Checkpoint", "signature"},
        {"GetCheckpointResponse", "checkpoint"}}},
      {"packed floats of a length not a multiple of 4",
       failure_of<ListTargetsResponse>(lf(1, lf(2, bytes({0, 0, 0, 0, 0})))),
       {{"Target", "embedding"}, {"ListTargetsResponse", "targets"}}},
  };
  // Streams the name and the full error message with each mismatch, so a failing case shows what
  // the walk did report.
  for (const auto& c : cases) EXPECT_EQ(c.error.path, c.path) << c.name << ": " << c.error.message();
}

TEST(DecodeFailure, MalformedKeysVarintsAndLengths) {
  struct Case {
    const char* name;
    std::string data;
    std::string description;
    Path path;
  };
  // Keys and values are varints carrying 7 bits a byte. In 0x80 0x80 0x80 0x80 0x10, the fifth
  // byte gives 16 × 2^28 = 2^32, just past the 32-bit key range. In a ten-byte value the last byte
  // holds bit 63 and up, so anything above 1 there overflows. 0x9A 0x01 is key 154 = 19 × 8 + 2, a
  // length-delimited field 19 whose length 5 exceeds the one byte left. Only failures inside
  // balance carry a path.
  const std::vector<Case> cases = {
      {"truncated key", bytes({0x80}), "truncated varint", {}},
      {"truncated value", bytes({0x08}), "truncated varint", {{"GetBalanceResponse", "balance"}}},
      {"truncated multi-byte value",
       bytes({0x08, 0x80, 0x80}),
       "truncated varint",
       {{"GetBalanceResponse", "balance"}}},
      {"value of 11 bytes",
       bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
       "varint longer than 64 bits",
       {{"GetBalanceResponse", "balance"}}},
      {"tenth byte above 1",
       bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}),
       "varint longer than 64 bits",
       {{"GetBalanceResponse", "balance"}}},
      {"field number 0", bytes({0x00, 0x00}), "key of field number 0", {}},
      {"key beyond 32 bits", bytes({0x80, 0x80, 0x80, 0x80, 0x10}), "key beyond 32 bits", {}},
      // A small key padded to six bytes: libprotobuf refuses it too.
      {"key of six bytes", bytes({0x88, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01}), "key beyond 32 bits", {}},
      {"start group", bytes({0x0B}), "invalid wire type 3", {}},
      {"end group", bytes({0x0C}), "invalid wire type 4", {}},
      {"wire type 6", bytes({0x0E}), "invalid wire type 6", {}},
      {"wire type 7", bytes({0x0F}), "invalid wire type 7", {}},
      {"varint sent as 64-bit",
       bytes({0x09, 1, 2, 3, 4, 5, 6, 7, 8}),
       "wrong wire type 64-bit, expected varint",
       {{"GetBalanceResponse", "balance"}}},
      {"varint sent packed",
       bytes({0x0A, 0x01, 0x05}),
       "wrong wire type length-delimited, expected varint",
       {{"GetBalanceResponse", "balance"}}},
      {"length past the end", bytes({0x9A, 0x01, 0x05, 0x00}), "length runs past the end of the message", {}},
      {"unknown 32-bit field truncated", bytes({0x9D, 0x01, 0x00}), "truncated 32-bit value", {}},
      {"unknown varint truncated", bytes({0xA0, 0x01, 0x80}), "truncated varint", {}},
      {"unknown 64-bit field truncated", bytes({0xA1, 0x01, 0, 0, 0}), "truncated 64-bit value", {}},
  };
  // Every case decodes as GetBalanceResponse and must fail with exactly its description and path;
  // the name is streamed so a mismatch points at its case.
  for (const auto& c : cases) {
    const auto error = failure_of<GetBalanceResponse>(c.data);
    EXPECT_EQ(error.description, c.description) << c.name;
    EXPECT_EQ(error.path, c.path) << c.name;
  }
  // The first timestamp is empty and valid; 0x2A is key 42 = 5 × 8 + 2, field 5 again, whose
  // claimed length 5 exceeds the one byte left. The failure therefore names
  // GetServiceInfoResponse.timestamp with no Timestamp entry.
  const auto nested = failure_of<GetServiceInfoResponse>(lf(5, "") + bytes({0x2A, 0x05, 0x08}));
  EXPECT_EQ(nested.description, "length runs past the end of the message");
  EXPECT_EQ(nested.path, (Path{{"GetServiceInfoResponse", "timestamp"}}));
  // Here the timestamp's own bytes hold a truncated seconds varint, so the path gains the inner
  // Timestamp.seconds entry in front.
  const auto inner = failure_of<GetServiceInfoResponse>(lf(5, bytes({0x08, 0x80})));
  EXPECT_EQ(inner.path, (Path{{"Timestamp", "seconds"}, {"GetServiceInfoResponse", "timestamp"}}));
}

TEST(DecodeFailure, Utf8IsCheckedStrictly) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Text fields accept any well-formed UTF-8, NUL included, and refuse overlong forms, surrogates,
  // code points above U+10FFFF, cut sequences and stray continuation or 0xFF bytes.
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},                 // U+00E9
      {"\xE2\x82\xAC", true},             // U+20AC
      {"\xF0\x90\x8D\x88", true},         // U+10348
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
      {std::string("a\0b", 3), true},     // NUL is text too
      {"\xC0\x80", false},                // overlong NUL
      {"\xE0\x80\xAF", false},            // overlong
      {"\xED\xA0\x80", false},            // surrogate U+D800
      {"\xF4\x90\x80\x80", false},        // above U+10FFFF
      {"\xE2\x82", false},                // cut short
      {"\x80", false},                    // lone continuation
      {"\xFF", false},
      {"\xC3\x28", false},
  };
  for (const auto& c : cases) {
    // chain_id is a string field; a text that passes must come back byte for byte, and a failure
    // prints the text in hex.
    auto decoded = decode<GetServiceInfoResponse>(lf(1, c.text));
    EXPECT_EQ(decoded.ok(), c.valid) << testing::hex(c.text);
    if (decoded.ok()) {
      EXPECT_EQ(decoded->chain_id(), c.text);
    }
    // Bytes fields take anything.
    EXPECT_TRUE(decode<ListOwnedObjectsResponse>(lf(2, c.text)).ok());
  }
}

// Everything written to standard error between CaptureStderr and GetCapturedStderr is collected; a
// failed decode must report only through its result.
TEST(DecodeFailure, NothingReachesStderr) {
  ::testing::internal::CaptureStderr();
  GetServiceInfoResponse invalid_text;
  invalid_text.set_chain_id(kBadUtf8);  // libprotobuf complains about this when writing
  // The encoded reply carries the invalid text, so the decoder sees it and must refuse it.
  const std::string written = encode(invalid_text);
  EXPECT_FALSE(decode<GetServiceInfoResponse>(written).ok());
  // Key 0x0A opens field 1 length-delimited with a claimed length of 5, but no bytes follow.
  EXPECT_FALSE(decode<GetServiceInfoResponse>(bytes({0x0A, 0x05})).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A self-nesting message built at run time, since the schema itself has none.
class Nesting : public ::testing::Test {
 protected:
  // Builds a proto3 file holding message Nest, whose field 1, child, has type .Nest, so input of
  // any depth can be written. The leading dot makes the type name fully qualified in the file's
  // empty package.
  void SetUp() override {
    google::protobuf::FileDescriptorProto file;
    file.set_name("nest_test.proto");
    file.set_syntax("proto3");
    auto* message = file.add_message_type();
    message->set_name("Nest");
    auto* child = message->add_field();
    child->set_name("child");
    child->set_number(1);
    child->set_type(google::protobuf::FieldDescriptorProto::TYPE_MESSAGE);
    child->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
    child->set_type_name(".Nest");
    descriptor_ = pool_.BuildFile(file)->message_type(0);
  }

  // Applies lf to field 1 once per level, starting from an empty string; levels of zero returns
  // the empty string.
  static std::string nested(int levels) {
    std::string data;
    for (int i = 0; i < levels; ++i) data = lf(1, data);
    return data;
  }

  // The factory reads descriptors from pool_, so pool_ must be declared, and hence constructed,
  // before factory_.
  google::protobuf::DescriptorPool pool_;
  google::protobuf::DynamicMessageFactory factory_{&pool_};
  // Set by SetUp to the Nest descriptor held in pool_.
  const google::protobuf::Descriptor* descriptor_ = nullptr;
};

TEST_F(Nesting, AHundredNestedMessagesDecodeAndOneMoreFails) {
  // New() on the prototype gives a fresh, empty Nest whose ownership the unique_ptr takes.
  std::unique_ptr<google::protobuf::Message> message(factory_.GetPrototype(descriptor_)->New());
  // Exactly kMaxMessageNesting levels are accepted.
  EXPECT_TRUE(decode_into(*message, as_bytes(nested(kMaxMessageNesting))).ok());

  // One level more fails; the path holds one entry per level entered, with the innermost
  // Nest.child at the front.
  auto status = decode_into(*message, as_bytes(nested(kMaxMessageNesting + 1)));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().description, "messages nested deeper than 100");
  EXPECT_EQ(status.error().path.size(), static_cast<std::size_t>(kMaxMessageNesting + 1));
  EXPECT_EQ(status.error().path.front(), (DecodePathEntry{"Nest", "child"}));

  // Deep input far beyond the limit fails the same way, without exhausting the stack.
  EXPECT_FALSE(check_wire(*descriptor_, as_bytes(nested(1000))).ok());
}

// The walk and libprotobuf's parser must agree: whatever the walk accepts,
// libprotobuf parses. Prefixes and byte flips of a rich reply.
TEST(DecodeFailure, WalkNeverAcceptsWhatTheParserRejects) {
  // The reply fills maps, floats, nested messages, packed repeats and bytes, so cuts and flips
  // land in many kinds of field.
  GetEpochResponse reply;
  auto* epoch = reply.mutable_epoch();
  epoch->set_epoch(9);
  epoch->mutable_start()->set_seconds(1700000000);
  (*epoch->mutable_protocol_config()->mutable_attributes())["model_architecture_version"] = "1";
  (*epoch->mutable_protocol_config()->mutable_feature_flags())["f"] = true;
  auto* state = epoch->mutable_system_state();
  state->mutable_parameters()->set_target_initial_distance_threshold(0.5f);
  auto* validator = state->mutable_validators()->add_validators();
  validator->set_net_address("/ip4/127.0.0.1/tcp/8080");
  validator->set_protocol_pubkey(std::string(48, '\x01'));
  (*validator->mutable_staking_pool()->mutable_exchange_rates())[3].set_vorn_amount(10);
  state->mutable_validators()->add_pending_removals(300);
  auto& model = (*state->mutable_model_registry()->mutable_active_models())["0xabc"];
  model.add_embedding(1.5f);
  model.add_embedding(-2.0f);
  const std::string data = encode(reply);

  std::size_t accepted = 0;
  // Every prefix from empty to the whole encoding is decoded. A prefix may fail, but never with
  // the description that marks input the walk passed and the parser then refused.
  for (std::size_t n = 0; n <= data.size(); ++n) {
    auto decoded = decode<GetEpochResponse>(std::string_view(data).substr(0, n));
    if (decoded.ok()) {
      ++accepted;
    } else {
      EXPECT_NE(decoded.error().description, "rejected by the protobuf parser") << n;
    }
  }
  EXPECT_GE(accepted, 2u);  // the empty prefix and the whole reply at least

  // A fixed seed gives the same flips on every run, so any failure reproduces.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::string mutated = data;
    // Each round flips one to three single bits at random positions in a fresh copy of the reply.
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i) {
      // NOLINTNEXTLINE(bugprone-narrowing-conversions): flips one bit of a byte
      mutated[random() % mutated.size()] ^= static_cast<char>(1u << (random() % 8));
    }
    // Same rule as for prefixes: a mutated reply may fail, but only in the walk, never first in
    // the parser.
    auto decoded = decode<GetEpochResponse>(mutated);
    if (!decoded.ok()) {
      EXPECT_NE(decoded.error().description, "rejected by the protobuf parser");
    }
  }
}

}  // namespace
}  // namespace vorn::rpc
