/*
 * Checks the two-step conversion of a wire ExecutionError. First execution_error_from_wire builds
 * a client-side failure, then execution_failure_to_core turns that into the core failure whose
 * debug text is compared. Each known wire kind pairs with a client variant index and a core
 * variant index, and the table shows where the two index orders drift apart. Kinds outside the
 * table become a generic authority error whose text is the reason, else the description, else a
 * fixed default. Three kinds need an object id, and their first step fails without one.
 */
#include "convert/execution_error.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "types/codec.h"

namespace vorn::convert {
namespace {

// Sixty-four '5' hex digits make a full-length id without a prefix. kIdText is the same id with
// "0x", as the core debug form prints object ids.
const std::string kIdHex = std::string(64, '5');
const std::string kIdText = "0x" + kIdHex;

// Builds a wire error with only the kind set. An empty optional leaves the kind unset, and any int
// is cast into the enum, including values it does not name.
rpc::ExecutionError wire_error(std::optional<int> kind) {
  rpc::ExecutionError wire;
  if (kind) wire.set_kind(static_cast<rpc::ExecutionErrorKind>(*kind));
  return wire;
}

// Runs both conversion steps and returns the core debug text. If the first step fails, a test
// failure is recorded and an empty string is returned, so the caller's comparison fails as well.
std::string core_debug(const rpc::ExecutionError& wire) {
  auto client = execution_error_from_wire(wire);
  EXPECT_TRUE(client.ok()) << client.error().message();
  if (!client.ok()) return "";
  return types::debug_string(execution_failure_to_core(*client));
}

// Wire kind, client-side variant, core variant, as the three numberings pair up.
struct KindRow {
  // Numeric wire kind, passed to wire_error.
  int wire_kind;
  // Variant index in the client-side failure type, compared with tag() after the first step.
  std::size_t client_variant;
  // Variant index in the core failure type. From wire kind 44 on it can differ from the client
  // index: kind 52, for example, is client 44 but core 35.
  std::size_t core_variant;
  // A null or empty text skips the debug comparison in the loop, and those kinds are checked one
  // by one after it.
  const char* core_debug;  // with an object id detail of 32 x 0x55 where one is needed
};

// Walks each listed wire kind through both steps. It checks both variant indices and that the core
// variant has the client's name, except that the client's Other becomes VornError in the core.
TEST(ExecutionError, EveryWireKindThroughBothSteps) {
  const std::string zeros = "0x" + std::string(64, '0');
  const std::string scalar_zero = "VornTensor(Tensor { values: [0.0], shape: [1], dtype: F32 })";
  const std::string generic_unknown = "VornError(GenericAuthorityError { error: \"Unknown error\" })";
  // Wire kind 17 is not in the table; it is among the unknown kinds tested next.
  const KindRow rows[] = {
      {1, 0, 0, "InsufficientGas"},
      {2, 1, 1, ""},  // checked below
      {3, 2, 2, ""},
      {4, 3, 3, ""},
      {5, 4, 4, "InvalidTransactionType"},
      {6, 5, 5, "InvalidArguments { reason: \"Invalid arguments\" }"},
      {7, 6, 6, "DuplicateValidator"},
      {8, 10, 10, "NotAValidator"},
      {9, 11, 11, "ValidatorAlreadyRemoved"},
      {10, 12, 12, "AdvancedToWrongEpoch"},
      {11, 13, 13, "ModelNotFound"},
      {12, 14, 14, "NotModelOwner"},
      {13, 15, 15, "ModelNotActive"},
      {14, 45, 45, "InsufficientCoinBalance"},
      {15, 46, 46, "CoinBalanceOverflow"},
      {16, 47, 47, "ValidatorNotFound"},
      {18, 48, 48, "StakingPoolNotFound"},
      {19, 49, 49, "CannotReportOneself"},
      {20, 50, 50, "ReportRecordNotFound"},
      {21, 51, 51, "InputObjectDeleted"},
      {22, 52, 52, "CertificateDenied"},
      {23, 53, 53, "ExecutionCancelledDueToSharedObjectCongestion"},
      {24, 54, 54, "VornError(GenericAuthorityError { error: \"Other error\" })"},
      {25, 16, 16, "ModelNotPending"},
      {26, 17, 17, "ModelAlreadyInactive"},
      {27, 18, 18, "ModelRevealEpochMismatch"},
      {28, 19, 19, "ModelWeightsUrlMismatch"},
      {29, 20, 20, "ModelNoPendingUpdate"},
      {30, 21, 21, "ModelArchitectureVersionMismatch"},
      {31, 22, 22, "ModelCommissionRateTooHigh"},
      {32, 23, 23, "ModelMinStakeNotMet"},
      {33, 24, 24, "NoActiveModels"},
      {34, 25, 25, "TargetNotFound"},
      {35, 26, 26, "TargetNotOpen"},
      {36, 27, 27, "TargetExpired { generation_epoch: 0, current_epoch: 0 }"},
      {37, 28, 28, "TargetNotFilled"},
      {38, 29, 29, "ChallengeWindowOpen { fill_epoch: 0, current_epoch: 0 }"},
      {39, 30, 30, "TargetAlreadyClaimed"},
      {40, 31, 31, nullptr},  // ModelNotInTarget with zero ids, below
      {41, 32, 32, "EmbeddingDimensionMismatch { expected: 0, actual: 0 }"},
      {42, 33, 33, nullptr},  // DistanceExceedsThreshold with scalar zeros, below
      {43, 34, 34, "InsufficientBond { required: 0, provided: 0 }"},
      {44, 35, 36, "InsufficientEmissionBalance"},
      {45, 36, 37, "ChallengeWindowClosed { fill_epoch: 0, current_epoch: 0 }"},
      {46, 37, 38, "InsufficientChallengerBond { required: 0, provided: 0 }"},
      {47, 38, 39, nullptr},  // ChallengeNotFound with a zero id
      {48, 39, 40, nullptr},  // ChallengeNotPending with a zero id
      {49, 40, 42, "ChallengeExpired { challenge_epoch: 0, current_epoch: 0 }"},
      {50, 41, 43, "InvalidChallengeResult"},
      {51, 42, 44, "InvalidChallengeQuorum"},
      {52, 44, 35, "DataExceedsMaxSize { size: 0, max_size: 0 }"},
      {53, 43, 41, "ChallengeAlreadyExists"},
      {54, 7, 7, "DuplicateValidatorMetadata { field: \"unknown\" }"},
      {55, 8, 8, "MissingProofOfPossession"},
      {56, 9, 9, "InvalidProofOfPossession { reason: \"unknown\" }"},
  };
  for (const auto& row : rows) {
    auto wire = wire_error(row.wire_kind);
    // Kinds 2 to 4 fail the first step without an object id, so the loop supplies one.
    if (row.wire_kind >= 2 && row.wire_kind <= 4) wire.set_object_id(kIdHex);
    auto client = execution_error_from_wire(wire);
    ASSERT_TRUE(client.ok()) << row.wire_kind;
    EXPECT_EQ(client->tag(), row.client_variant) << row.wire_kind;
    auto core = execution_failure_to_core(*client);
    EXPECT_EQ(core.tag(), row.core_variant) << row.wire_kind;
    EXPECT_EQ(core.name(), client->name() == "Other" ? "VornError" : client->name()) << row.wire_kind;
    // Rows with a null or empty text are skipped here; their full debug forms are checked below.
    if (row.core_debug != nullptr && *row.core_debug != '\0') {
      EXPECT_EQ(types::debug_string(core), row.core_debug) << row.wire_kind;
    }
  }
  // Details the wire does not carry come out as zero ids and scalar zero tensors in the core form.
  EXPECT_EQ(core_debug(wire_error(40)), "ModelNotInTarget { model_id: " + zeros + ", target_id: " + zeros + " }");
  EXPECT_EQ(core_debug(wire_error(42)),
            "DistanceExceedsThreshold { score: " + scalar_zero + ", threshold: " + scalar_zero + " }");
  EXPECT_EQ(core_debug(wire_error(47)), "ChallengeNotFound { challenge_id: " + zeros + " }");
  EXPECT_EQ(core_debug(wire_error(48)), "ChallengeNotPending { challenge_id: " + zeros + " }");

  // For kind 2 the id carries its 0x prefix. The core form prints the object id with the prefix
  // and the owner ids without it, and fills the actual owner with the same id.
  auto owner = wire_error(2);
  owner.set_object_id(kIdText);
  EXPECT_EQ(core_debug(owner), "InvalidOwnership { object_id: " + kIdText + ", expected_owner: " + kIdHex +
                                   ", actual_owner: Some(" + kIdHex + ") }");
  auto found = wire_error(3);
  // A one-digit id "5" is accepted and left-padded to 64 digits: 63 zeros and then 5.
  found.set_object_id("5");
  EXPECT_EQ(core_debug(found), "ObjectNotFound { object_id: 0x" + std::string(63, '0') + "5 }");
  auto type = wire_error(4);
  type.set_object_id(kIdHex);
  EXPECT_EQ(core_debug(type),
            "InvalidObjectType { object_id: " + kIdText + ", expected_type: Coin, actual_type: Coin }");
}

// For every unset or unknown kind, the generic error's text is "Unknown error", then the
// description once one is set, then the reason once that is set, so the reason outranks the
// description.
TEST(ExecutionError, UnknownKindsAreGenericFailures) {
  for (std::optional<int> kind :
       {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{17}, std::optional<int>{57},
        std::optional<int>{1000}, std::optional<int>{-1}, std::optional<int>{INT_MIN}, std::optional<int>{INT_MAX}}) {
    auto wire = wire_error(kind);
    EXPECT_EQ(core_debug(wire), "VornError(GenericAuthorityError { error: \"Unknown error\" })");
    wire.set_description("node text");
    EXPECT_EQ(core_debug(wire), "VornError(GenericAuthorityError { error: \"node text\" })");
    wire.set_reason("reason text");
    EXPECT_EQ(core_debug(wire), "VornError(GenericAuthorityError { error: \"reason text\" })");
    wire.set_object_id(kIdHex);  // an id is not a reason: the description again
    EXPECT_EQ(core_debug(wire), "VornError(GenericAuthorityError { error: \"node text\" })");
  }
}

// The fallback texts for kinds that carry one. A present but empty string still counts as present,
// so an empty reason or description wins over the default.
TEST(ExecutionError, FallbackTexts) {
  struct Case {
    int kind;
    std::optional<std::string> description;
    std::optional<std::string> reason;
    std::string debug;
  };
  // Kinds 54 and 56 read only the reason and otherwise use "unknown". Kind 1 carries no text, so
  // both strings are ignored.
  const Case cases[] = {
      {6, std::nullopt, std::nullopt, "InvalidArguments { reason: \"Invalid arguments\" }"},
      {6, "described", std::nullopt, "InvalidArguments { reason: \"described\" }"},
      {6, "described", "reasoned", "InvalidArguments { reason: \"reasoned\" }"},
      {6, "", std::nullopt, "InvalidArguments { reason: \"\" }"},
      {6, "described", "", "InvalidArguments { reason: \"\" }"},
      {24, std::nullopt, std::nullopt, "VornError(GenericAuthorityError { error: \"Other error\" })"},
      {24, "only a description", std::nullopt, "VornError(GenericAuthorityError { error: \"only a description\" })"},
      {24, "", std::nullopt, "VornError(GenericAuthorityError { error: \"\" })"},
      {54, "only a description", std::nullopt, "DuplicateValidatorMetadata { field: \"unknown\" }"},
      {54, "d", "net_address", "DuplicateValidatorMetadata { field: \"net_address\" }"},
      {54, std::nullopt, "", "DuplicateValidatorMetadata { field: \"\" }"},
      {56, "d", std::nullopt, "InvalidProofOfPossession { reason: \"unknown\" }"},
      {56, std::nullopt, "bad pop", "InvalidProofOfPossession { reason: \"bad pop\" }"},
      {1, "ignored", "ignored", "InsufficientGas"},
  };
  for (const auto& c : cases) {
    auto wire = wire_error(c.kind);
    if (c.description) wire.set_description(*c.description);
    if (c.reason) wire.set_reason(*c.reason);
    EXPECT_EQ(core_debug(wire), c.debug) << c.kind;
  }
}

// For the three id-carrying kinds, a missing id names the field "object_id for <variant>", and a
// reason does not stand in for the id. An id that does not parse gives the address parse error
// under plain "object_id".
TEST(ExecutionError, ObjectIdDetailIsRequiredForThreeKinds) {
  const std::pair<int, std::string> kinds[] = {
      {2, "InvalidOwnership"}, {3, "ObjectNotFound"}, {4, "InvalidObjectType"}};
  for (const auto& [kind, name] : kinds) {
    auto wire = wire_error(kind);
    wire.set_description("d");
    auto none = execution_error_from_wire(wire);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(),
              "error converting from protobuf: field: object_id for " + name + " reason: FIELD_MISSING");
    wire.set_reason(kIdHex);  // a reason is not an object id
    auto reason = execution_error_from_wire(wire);
    ASSERT_FALSE(reason.ok());
    EXPECT_EQ(reason.error().field(), "object_id for " + name);
    // An id that starts with "0X" fails the address parse.
    wire.set_object_id("0X" + kIdHex.substr(2));
    auto bad = execution_error_from_wire(wire);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(),
              "error converting from protobuf: field: object_id reason: FIELD_INVALID description: Unable to parse "
              "Address (must be hex string of length 32)");
  }
}

}  // namespace
}  // namespace vorn::convert
