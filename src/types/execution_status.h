// Execution status of a transaction and the 55 reasons an execution can fail.
// The failures are one table below; every variant's name, fields and field order
// come from its row, and the codec derives the readable and debug forms from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/codec.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/tensor.h"
#include "types/variant_table.h"
#include "types/vorn_error.h"

namespace vorn::types {

namespace execution_failure {

using Text = std::string;
using LedgerError = ::vorn::types::VornError;
using OptionalAddress = std::optional<VornAddress>;

// One row per line, as the table is read.
// clang-format off
#define VORN_EXECUTION_FAILURE_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)                                \
  UNIT(InsufficientGas)                                                                                      \
  NAMED3(InvalidOwnership, ObjectID, object_id, VornAddress, expected_owner, OptionalAddress, actual_owner)  \
  NAMED1(ObjectNotFound, ObjectID, object_id)                                                                \
  NAMED3(InvalidObjectType, ObjectID, object_id, ObjectType, expected_type, ObjectType, actual_type)         \
  UNIT(InvalidTransactionType)                                                                               \
  NAMED1(InvalidArguments, Text, reason)                                                                     \
  UNIT(DuplicateValidator)                                                                                   \
  NAMED1(DuplicateValidatorMetadata, Text, field)                                                            \
  UNIT(MissingProofOfPossession)                                                                             \
  NAMED1(InvalidProofOfPossession, Text, reason)                                                             \
  UNIT(NotAValidator)                                                                                        \
  UNIT(ValidatorAlreadyRemoved)                                                                              \
  UNIT(AdvancedToWrongEpoch)                                                                                 \
  UNIT(ModelNotFound)                                                                                        \
  UNIT(NotModelOwner)                                                                                        \
  UNIT(ModelNotActive)                                                                                       \
  UNIT(ModelNotPending)                                                                                      \
  UNIT(ModelAlreadyInactive)                                                                                 \
  UNIT(ModelRevealEpochMismatch)                                                                             \
  UNIT(ModelWeightsUrlMismatch)                                                                              \
  UNIT(ModelNoPendingUpdate)                                                                                 \
  UNIT(ModelArchitectureVersionMismatch)                                                                     \
  UNIT(ModelCommissionRateTooHigh)                                                                           \
  UNIT(ModelMinStakeNotMet)                                                                                  \
  UNIT(NoActiveModels)                                                                                       \
  UNIT(TargetNotFound)                                                                                       \
  UNIT(TargetNotOpen)                                                                                        \
  NAMED2(TargetExpired, uint64_t, generation_epoch, uint64_t, current_epoch)                                 \
  UNIT(TargetNotFilled)                                                                                      \
  NAMED2(ChallengeWindowOpen, uint64_t, fill_epoch, uint64_t, current_epoch)                                 \
  UNIT(TargetAlreadyClaimed)                                                                                 \
  NAMED2(ModelNotInTarget, ObjectID, model_id, ObjectID, target_id)                                          \
  NAMED2(EmbeddingDimensionMismatch, uint64_t, expected, uint64_t, actual)                                   \
  NAMED2(DistanceExceedsThreshold, VornTensor, score, VornTensor, threshold)                                 \
  NAMED2(InsufficientBond, uint64_t, required, uint64_t, provided)                                           \
  NAMED2(DataExceedsMaxSize, uint64_t, size, uint64_t, max_size)                                             \
  UNIT(InsufficientEmissionBalance)                                                                          \
  NAMED2(ChallengeWindowClosed, uint64_t, fill_epoch, uint64_t, current_epoch)                               \
  NAMED2(InsufficientChallengerBond, uint64_t, required, uint64_t, provided)                                 \
  NAMED1(ChallengeNotFound, ObjectID, challenge_id)                                                          \
  NAMED1(ChallengeNotPending, ObjectID, challenge_id)                                                        \
  UNIT(ChallengeAlreadyExists)                                                                               \
  NAMED2(ChallengeExpired, uint64_t, challenge_epoch, uint64_t, current_epoch)                               \
  UNIT(InvalidChallengeResult)                                                                               \
  UNIT(InvalidChallengeQuorum)                                                                               \
  UNIT(InsufficientCoinBalance)                                                                              \
  UNIT(CoinBalanceOverflow)                                                                                  \
  UNIT(ValidatorNotFound)                                                                                    \
  UNIT(StakingPoolNotFound)                                                                                  \
  UNIT(CannotReportOneself)                                                                                  \
  UNIT(ReportRecordNotFound)                                                                                 \
  UNIT(InputObjectDeleted)                                                                                   \
  UNIT(CertificateDenied)                                                                                    \
  UNIT(ExecutionCancelledDueToSharedObjectCongestion)                                                        \
  ONE(VornError, LedgerError)
// clang-format on

VORN_TABLE_STRUCTS(VORN_EXECUTION_FAILURE_TABLE)

}  // namespace execution_failure

// Why an execution failed.
struct ExecutionFailureStatus {
  static constexpr std::string_view kName = "ExecutionFailureStatus";
  using Variant = execution_failure::Variant;
  // The number of alternatives is read from the variant type, not written out by hand.
  static constexpr size_t kCount = std::variant_size_v<Variant>;

  // tag() is the index of the held alternative, so the order of the alternatives in Variant fixes
  // every tag value.
  Variant value;

  // The converting constructor is instantiated only in the matching .cc file, so it links only for
  // the alternatives that the table expansion there names.
  VORN_DECLARE_LIFETIME(ExecutionFailureStatus)  // NOLINT(google-explicit-constructor): built from any one alternative

  size_t tag() const { return value.index(); }
  // Gives the name of the alternative that value holds at the time of the call, through
  // detail::alternative_name.
  std::string_view name() const;
};

// The codec's members are defined in the .cc file, so code using them links against that file.
VORN_DECLARE_RENDERED_CODEC(ExecutionFailureStatus)

namespace execution_status {
// One row per line, as the table is read.
// clang-format off
#define VORN_EXECUTION_STATUS_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  UNIT(Success)                                                            \
  NAMED1(Failure, ::vorn::types::ExecutionFailureStatus, error)
// clang-format on
VORN_TABLE_STRUCTS(VORN_EXECUTION_STATUS_TABLE)
}  // namespace execution_status

// Either success or a failure that carries an ExecutionFailureStatus.
struct ExecutionStatus {
  static constexpr std::string_view kName = "ExecutionStatus";
  // A default-constructed std::variant holds its first alternative, so a default ExecutionStatus
  // is Success while Success stays first.
  execution_status::Variant value;

  static ExecutionStatus success();
  // The error is moved into the error field of the Failure alternative.
  static ExecutionStatus failure(ExecutionFailureStatus error);
  // Index 0 means Success only while Success is the variant's first alternative; any other index
  // is a failure.
  bool is_success() const { return value.index() == 0; }
};

// The text of an operation whose execution did not succeed:
// "{label} failed: {debug form of the status}".
std::string execution_failed_text(std::string_view label, const ExecutionStatus& status);

}  // namespace vorn::types
