/*
 * Pins the two text forms of execution outcomes. readable gives a structured value printed by
 * to_string, and debug_string gives text with Name { field: value } structs and Some(...)/None
 * options. Expected readable texts use single quotes and are turned into double quotes by dq
 * before comparing. Each table pairs a failure with both forms, and one loop checks every row.
 * Further tests pin the variant tags, the Success/Failure wrapper with its failed text, and the
 * field order of version-1 transaction effects.
 */
#include <gtest/gtest.h>

#include "records_fixture.h"
#include "types/effects.h"
#include "types/execution_status.h"

namespace vorn::types {
namespace {

using namespace testing;
using namespace execution_failure;

// Base58 texts of 32 equal bytes, computed outside this project.
const std::string k11 = "29d2S7vB453rNYFdR5Ycwt7y9haRT5fwVwL9zTmBhfV2";
const std::string k22 = "3JF3sEqM796hk5WFqA6EtmEwJQ9quALszsfJyvXNQKy3";
const std::string k44 = "5bV6jUfhDHCQVA1WfKBUnXUsboJgoKgkzkKcxr3joew5";
const std::string k55 = "6k78AbasGMFFrhG95Pj6jQbqkVt7FQMhVgemxJovWKR6";

// Object ids print as 0x plus 64 lowercase hex digits; a fill of 0x5a gives 5a repeated 32 times.
const std::string id_text = "0x" + hex(rep(0x5a, 32));
// Addresses print the same hex without the 0x.
const std::string addr_text = hex(rep(0xc1, 32));

// One row per failure; the debug text also labels a failing readable comparison.
struct Case {
  ExecutionFailureStatus failure;
  std::string readable;  // single quotes stand for double quotes (an escaped one, \', for \")
  std::string debug;
};

TEST(ExecutionFailureStatus, EveryPayloadShape) {
  auto id = filled<ObjectID>(0x5a);
  auto addr = filled<VornAddress>(0xc1);
  // A one-element F32 tensor. Its readable form lists the raw little-endian float bytes, so 0.5 =
  // 0x3F000000 gives [0, 0, 0, 63] and 1.0 = 0x3F800000 gives [0, 0, 128, 63]; dtype 0 shows as
  // F32 in debug.
  auto half = VornTensor::scalar(0.5f);
  std::string half_readable = "{'dtype': 0, 'bytes': [0, 0, 0, 63], 'shape': [1]}";
  std::string one_readable = "{'dtype': 0, 'bytes': [0, 0, 128, 63], 'shape': [1]}";
  // Covers unit variants (readable is the bare quoted name), struct variants, options (None, or
  // the plain value in readable but Some(...) in debug), quote escaping inside strings, an
  // all-zero id, tensors, and the nested VornError wrapper. Debug prints VornError as Name(inner),
  // and its unit inner variants as bare names.
  Case cases[] = {
      {{InsufficientGas{}}, "'InsufficientGas'", "InsufficientGas"},
      {{ExecutionCancelledDueToSharedObjectCongestion{}},
       "'ExecutionCancelledDueToSharedObjectCongestion'",
       "ExecutionCancelledDueToSharedObjectCongestion"},
      {{ObjectNotFound{id}},
       "{'ObjectNotFound': {'object_id': '" + id_text + "'}}",
       "ObjectNotFound { object_id: " + id_text + " }"},
      {{InvalidOwnership{id, addr, std::nullopt}},
       "{'InvalidOwnership': {'object_id': '" + id_text + "', 'expected_owner': '" + addr_text +
           "', 'actual_owner': None}}",
       "InvalidOwnership { object_id: " + id_text + ", expected_owner: " + addr_text + ", actual_owner: None }"},
      {{InvalidOwnership{id, addr, addr}},
       "{'InvalidOwnership': {'object_id': '" + id_text + "', 'expected_owner': '" + addr_text +
           "', 'actual_owner': '" + addr_text + "'}}",
       "InvalidOwnership { object_id: " + id_text + ", expected_owner: " + addr_text + ", actual_owner: Some(" +
           addr_text + ") }"},
      {{InvalidObjectType{id, ObjectType::Coin, ObjectType::StakedVorn}},
       "{'InvalidObjectType': {'object_id': '" + id_text + "', 'expected_type': 'Coin', 'actual_type': 'StakedVorn'}}",
       "InvalidObjectType { object_id: " + id_text + ", expected_type: Coin, actual_type: StakedVorn }"},
      {{InvalidArguments{"bad"}}, "{'InvalidArguments': {'reason': 'bad'}}", "InvalidArguments { reason: \"bad\" }"},
      {{DuplicateValidatorMetadata{"net\"addr"}},
       "{'DuplicateValidatorMetadata': {'field': 'net\\'addr'}}",
       "DuplicateValidatorMetadata { field: \"net\\\"addr\" }"},
      {{InsufficientBond{5000, 10}},
       "{'InsufficientBond': {'required': 5000, 'provided': 10}}",
       "InsufficientBond { required: 5000, provided: 10 }"},
      {{ModelNotInTarget{id, ObjectID{}}},
       "{'ModelNotInTarget': {'model_id': '" + id_text + "', 'target_id': '0x" + hex(rep(0, 32)) + "'}}",
       "ModelNotInTarget { model_id: " + id_text + ", target_id: 0x" + hex(rep(0, 32)) + " }"},
      {{DistanceExceedsThreshold{half, VornTensor::scalar(1.0f)}},
       "{'DistanceExceedsThreshold': {'score': " + half_readable + ", 'threshold': " + one_readable + "}}",
       "DistanceExceedsThreshold { score: VornTensor(Tensor { values: [0.5], shape: [1], dtype: F32 }), "
       "threshold: VornTensor(Tensor { values: [1.0], shape: [1], dtype: F32 }) }"},
      {{execution_failure::VornError{{ledger_error::GenericAuthorityError{"Unknown error"}}}},
       "{'VornError': {'GenericAuthorityError': {'error': 'Unknown error'}}}",
       "VornError(GenericAuthorityError { error: \"Unknown error\" })"},
      {{execution_failure::VornError{{ledger_error::TimeoutError{}}}},
       "{'VornError': 'TimeoutError'}",
       "VornError(TimeoutError)"},
  };
  for (const auto& c : cases) {
    // dq swaps the table's single quotes for double quotes before comparing, so the escaped \' in
    // the DuplicateValidatorMetadata row becomes an escaped double quote.
    EXPECT_EQ(to_string(readable(c.failure)), dq(c.readable)) << c.debug;
    EXPECT_EQ(debug_string(c.failure), c.debug);
  }
}

// Field values not shown above: every object type name, the widest u64, ids and
// addresses whose hex has letters (lowercase; "0x" only on ids), and the remaining
// two-integer and one-id rows.
TEST(ExecutionFailureStatus, FieldValueForms) {
  // ab is 0xab printed as hex 32 times: the expected text for ids and addresses filled with 0xab,
  // which shows hex letters stay lowercase.
  std::string ab;
  for (int i = 0; i < 32; ++i) ab += "ab";
  auto id = filled<ObjectID>(0xab);
  // 18446744073709551615 is 2^64 - 1, the largest u64, and must print in full in both forms. The
  // last row holds a real tab character, rendered as backslash followed by t.
  std::vector<Case> cases = {
      {{TargetExpired{18446744073709551615u, 0}},
       "{'TargetExpired': {'generation_epoch': 18446744073709551615, 'current_epoch': 0}}",
       "TargetExpired { generation_epoch: 18446744073709551615, current_epoch: 0 }"},
      {{ChallengeWindowOpen{4, 5}},
       "{'ChallengeWindowOpen': {'fill_epoch': 4, 'current_epoch': 5}}",
       "ChallengeWindowOpen { fill_epoch: 4, current_epoch: 5 }"},
      {{ChallengeExpired{9, 11}},
       "{'ChallengeExpired': {'challenge_epoch': 9, 'current_epoch': 11}}",
       "ChallengeExpired { challenge_epoch: 9, current_epoch: 11 }"},
      {{DataExceedsMaxSize{1048577, 1048576}},
       "{'DataExceedsMaxSize': {'size': 1048577, 'max_size': 1048576}}",
       "DataExceedsMaxSize { size: 1048577, max_size: 1048576 }"},
      {{EmbeddingDimensionMismatch{768, 0}},
       "{'EmbeddingDimensionMismatch': {'expected': 768, 'actual': 0}}",
       "EmbeddingDimensionMismatch { expected: 768, actual: 0 }"},
      {{ChallengeNotPending{id}},
       "{'ChallengeNotPending': {'challenge_id': '0x" + ab + "'}}",
       "ChallengeNotPending { challenge_id: 0x" + ab + " }"},
      {{InvalidOwnership{id, filled<VornAddress>(0xab), filled<VornAddress>(0xab)}},
       "{'InvalidOwnership': {'object_id': '0x" + ab + "', 'expected_owner': '" + ab + "', 'actual_owner': '" + ab +
           "'}}",
       "InvalidOwnership { object_id: 0x" + ab + ", expected_owner: " + ab + ", actual_owner: Some(" + ab + ") }"},
      {{InvalidProofOfPossession{"tab\there"}},
       "{'InvalidProofOfPossession': {'reason': 'tab\\there'}}",
       "InvalidProofOfPossession { reason: \"tab\\there\" }"},
  };
  // Each of the five object type names appears once as expected_type, every row with actual_type
  // Coin.
  const std::pair<ObjectType, std::string> types[] = {{ObjectType::SystemState, "SystemState"},
                                                      {ObjectType::Coin, "Coin"},
                                                      {ObjectType::StakedVorn, "StakedVorn"},
                                                      {ObjectType::Target, "Target"},
                                                      {ObjectType::Challenge, "Challenge"}};
  for (const auto& [type, name] : types) {
    cases.push_back({{InvalidObjectType{id, type, ObjectType::Coin}},
                     "{'InvalidObjectType': {'object_id': '0x" + ab + "', 'expected_type': '" + name +
                         "', 'actual_type': 'Coin'}}",
                     "InvalidObjectType { object_id: 0x" + ab + ", expected_type: " + name + ", actual_type: Coin }"});
  }
  // The same two checks as EveryPayloadShape, over the fixed rows plus the five added ones.
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(readable(c.failure)), dq(c.readable)) << c.debug;
    EXPECT_EQ(debug_string(c.failure), c.debug);
  }
}

TEST(ExecutionFailureStatus, TagsFollowTheTable) {
  // Tags are positions in the variant table, 0 to 54 for 55 variants. VornError is the last, so
  // its tag is kCount - 1, and name() gives its variant name.
  EXPECT_EQ(ExecutionFailureStatus::kCount, 55u);
  EXPECT_EQ(ExecutionFailureStatus{InsufficientGas{}}.tag(), 0u);
  EXPECT_EQ(ExecutionFailureStatus{DistanceExceedsThreshold{}}.tag(), 33u);
  EXPECT_EQ(ExecutionFailureStatus{DataExceedsMaxSize{}}.tag(), 35u);
  EXPECT_EQ(ExecutionFailureStatus{ChallengeAlreadyExists{}}.tag(), 41u);
  EXPECT_EQ(ExecutionFailureStatus{CertificateDenied{}}.tag(), 52u);
  ExecutionFailureStatus nested{execution_failure::VornError{}};
  EXPECT_EQ(nested.tag(), 54u);
  EXPECT_EQ(nested.name(), "VornError");
}

// Runs the shared fixture over every variant; the tables above pin exact texts only for the
// variants they list.
TEST(ExecutionFailureStatus, EveryVariantRendersByItsShape) { check_every_variant<ExecutionFailureStatus>(); }

TEST(ExecutionStatus, FormsAndFailureText) {
  // Success renders as the quoted string Success in readable and as the bare word in debug.
  auto ok = ExecutionStatus::success();
  EXPECT_TRUE(ok.is_success());
  EXPECT_EQ(to_string(readable(ok)), "\"Success\"");
  EXPECT_EQ(debug_string(ok), "Success");

  // Rows include a two-field tuple variant, RpcError, shown as ('a', 'b') in readable and as
  // RpcError("a", "b") in debug.
  struct {
    ExecutionFailureStatus failure;
    std::string readable;
    std::string text;
  } cases[] = {
      {{InsufficientGas{}},
       "{'Failure': {'error': 'InsufficientGas'}}",
       "Transfer failed: Failure { error: InsufficientGas }"},
      {{ObjectNotFound{filled<ObjectID>(0x5a)}},
       "{'Failure': {'error': {'ObjectNotFound': {'object_id': '" + id_text + "'}}}}",
       "Transfer failed: Failure { error: ObjectNotFound { object_id: " + id_text + " } }"},
      {{InsufficientBond{5000, 10}},
       "{'Failure': {'error': {'InsufficientBond': {'required': 5000, 'provided': 10}}}}",
       "Transfer failed: Failure { error: InsufficientBond { required: 5000, provided: 10 } }"},
      {{execution_failure::VornError{{ledger_error::GenericAuthorityError{"Other error"}}}},
       "{'Failure': {'error': {'VornError': {'GenericAuthorityError': {'error': 'Other error'}}}}}",
       "Transfer failed: Failure { error: VornError(GenericAuthorityError { error: \"Other error\" }) }"},
      {{InvalidArguments{"bad"}},
       "{'Failure': {'error': {'InvalidArguments': {'reason': 'bad'}}}}",
       "Transfer failed: Failure { error: InvalidArguments { reason: \"bad\" } }"},
      {{InvalidOwnership{filled<ObjectID>(0x5a), filled<VornAddress>(0xc1), std::nullopt}},
       "{'Failure': {'error': {'InvalidOwnership': {'object_id': '" + id_text + "', 'expected_owner': '" + addr_text +
           "', 'actual_owner': None}}}}",
       "Transfer failed: Failure { error: InvalidOwnership { object_id: " + id_text + ", expected_owner: " + addr_text +
           ", actual_owner: None } }"},
      {{execution_failure::VornError{{ledger_error::WrongEpoch{3, 4}}}},
       "{'Failure': {'error': {'VornError': {'WrongEpoch': {'expected_epoch': 3, 'actual_epoch': 4}}}}}",
       "Transfer failed: Failure { error: VornError(WrongEpoch { expected_epoch: 3, actual_epoch: 4 }) }"},
      {{execution_failure::VornError{{ledger_error::RpcError{"a", "b"}}}},
       "{'Failure': {'error': {'VornError': {'RpcError': ('a', 'b')}}}}",
       "Transfer failed: Failure { error: VornError(RpcError(\"a\", \"b\")) }"},
  };
  // Failure wraps the failure's readable form as {'Failure': {'error': ...}}.
  // execution_failed_text puts the given action name and " failed: " before the status's debug
  // text.
  for (const auto& c : cases) {
    auto status = ExecutionStatus::failure(c.failure);
    EXPECT_FALSE(status.is_success());
    EXPECT_EQ(to_string(readable(status)), dq(c.readable));
    EXPECT_EQ(execution_failed_text("Transfer", status), c.text);
  }
}

// ---- effects ---------------------------------------------------------------

TEST(TransactionEffects, ReadableForm) {
  auto id = filled<ObjectID>(0x5a);
  auto owner = Owner::address_owner(filled<VornAddress>(0xc1));
  // Every field is set so the whole readable map can be pinned. Fields come out in the order
  // status, executed_epoch, transaction_fee, transaction_digest, gas_object_index, dependencies,
  // version, changed_objects, unchanged_shared_objects.
  TransactionEffectsV1 v1;
  v1.status = ExecutionStatus::success();
  v1.executed_epoch = 12;
  // Rendered as base_fee 100, operation_fee 20, value_fee 3 and total_fee 123; the total shown is
  // the given fourth value, which here equals 100 + 20 + 3.
  v1.transaction_fee = {100, 20, 3, 123};
  v1.transaction_digest = filled<TransactionDigest>(0x11);
  v1.gas_object_index = 0;
  v1.dependencies = {filled<TransactionDigest>(0x22)};
  // Version renders as the bare integer 77 in readable, unlike its debug form Version(n).
  v1.version = Version{77};
  // Three changes: an existing object rewritten as shared, an all-zero id with NotExist on both
  // sides and Deleted, and a created immutable object. The same id may repeat; each entry renders
  // as an (id, {...}) tuple in list order.
  v1.changed_objects = {
      {id,
       {{change_input_state::Exist{{Version{76}, filled<ObjectDigest>(0x44)}, owner}},
        {change_output_state::ObjectWrite{filled<ObjectDigest>(0x55), Owner::shared(Version{3})}},
        ChangeIdOperation::None}},
      {ObjectID{}, {{change_input_state::NotExist{}}, {change_output_state::NotExist{}}, ChangeIdOperation::Deleted}},
      {id,
       {{change_input_state::NotExist{}},
        {change_output_state::ObjectWrite{filled<ObjectDigest>(0x55), Owner::immutable()}},
        ChangeIdOperation::Created}},
  };
  // One of each unchanged-shared kind: ReadOnlyRoot renders as a (version, digest) tuple, and the
  // other three as the bare version number.
  v1.unchanged_shared_objects = {
      {id, {unchanged_shared_kind::ReadOnlyRoot{Version{5}, filled<ObjectDigest>(0x44)}}},
      {id, {unchanged_shared_kind::MutateDeleted{Version{6}}}},
      {id, {unchanged_shared_kind::ReadDeleted{Version{7}}}},
      {id, {unchanged_shared_kind::Cancelled{Version{8}}}},
  };
  TransactionEffects effects{transaction_effects::V1{v1}};
  // ObjectID{} prints as 0x followed by 64 zeros.
  std::string zero = "0x" + hex(rep(0, 32));
  EXPECT_EQ(
      to_string(readable(effects)),
      dq("{'V1': {'status': 'Success', 'executed_epoch': 12, 'transaction_fee': {'base_fee': 100, 'operation_fee': 20, "
         "'value_fee': 3, 'total_fee': 123}, 'transaction_digest': '" +
         k11 +
         "', 'gas_object_index': 0, "
         "'dependencies': ['" +
         k22 +
         "'], 'version': 77, 'changed_objects': ["
         "('" +
         id_text + "', {'input_state': {'Exist': ((76, '" + k44 + "'), {'AddressOwner': '" + addr_text +
         "'})}, "
         "'output_state': {'ObjectWrite': ('" +
         k55 +
         "', {'Shared': {'initial_shared_version': 3}})}, "
         "'id_operation': 'None'}), "
         "('" +
         zero +
         "', {'input_state': 'NotExist', 'output_state': 'NotExist', 'id_operation': 'Deleted'}), "
         "('" +
         id_text + "', {'input_state': 'NotExist', 'output_state': {'ObjectWrite': ('" + k55 +
         "', 'Immutable')}, "
         "'id_operation': 'Created'})], "
         "'unchanged_shared_objects': [('" +
         id_text + "', {'ReadOnlyRoot': (5, '" + k44 + "')}), ('" + id_text + "', {'MutateDeleted': 6}), ('" + id_text +
         "', {'ReadDeleted': 7}), ('" + id_text + "', {'Cancelled': 8})]}}"));
}

TEST(TransactionEffects, EmptyListsAndAbsentGasIndex) {
  // A default V1 with only a failure status. The map still has all nine fields, gas_object_index
  // renders as None when absent, and the two change lists render as [].
  TransactionEffectsV1 v1;
  v1.status = ExecutionStatus::failure({InsufficientGas{}});
  TransactionEffects effects{transaction_effects::V1{v1}};
  auto v = readable(effects);
  // The readable form is {'V1': {...}}, so the first entry's value is the field map. The indexes
  // below follow the field order shown in ReadableForm.
  const auto& m = v.as<Map>().entries[0].second.as<Map>().entries;
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(std::get<std::string>(m[4].first), "gas_object_index");
  EXPECT_TRUE(m[4].second.is<None>());
  EXPECT_EQ(to_string(m[7].second), "[]");
  EXPECT_EQ(to_string(m[8].second), "[]");
  EXPECT_EQ(to_string(m[0].second), dq("{'Failure': {'error': 'InsufficientGas'}}"));
}

}  // namespace
}  // namespace vorn::types
