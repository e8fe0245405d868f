// Execution errors: wire ExecutionError to the client-side error, and that to
// the core ExecutionFailureStatus.
//
// The wire carries a kind number, an optional description and at most one
// detail (an object id text or a free reason text). The client-side error has
// one variant per core failure except the ledger error, plus `Other`, which
// holds only a message; the core failure fills the detail fields the wire
// does not carry with fixed values (zeros, Coin, scalar tensors of 0).
//
// Three numberings meet here: the wire kinds, the client-side variants and
// the core variants. Each mapping is one table in execution_error.cc.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "convert/errors.h"
#include "types/execution_status.h"
#include "types/identifiers.h"
#include "types/variant_table.h"
#include "vorn/rpc/effects.pb.h"

namespace vorn::convert::client_side {

namespace execution_error {

using Text = std::string;
using ObjectID = ::vorn::types::ObjectID;

// One row per line, as the table is read.
// clang-format off
#define VORN_CLIENT_EXECUTION_ERROR_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)     \
  UNIT(InsufficientGas)                                                              \
  NAMED1(InvalidOwnership, ObjectID, object_id)                                      \
  NAMED1(ObjectNotFound, ObjectID, object_id)                                        \
  NAMED1(InvalidObjectType, ObjectID, object_id)                                     \
  UNIT(InvalidTransactionType)                                                       \
  NAMED1(InvalidArguments, Text, reason)                                             \
  UNIT(DuplicateValidator)                                                           \
  NAMED1(DuplicateValidatorMetadata, Text, field)                                    \
  UNIT(MissingProofOfPossession)                                                     \
  NAMED1(InvalidProofOfPossession, Text, reason)                                     \
  UNIT(NotAValidator)                                                                \
  UNIT(ValidatorAlreadyRemoved)                                                      \
  UNIT(AdvancedToWrongEpoch)                                                         \
  UNIT(ModelNotFound)                                                                \
  UNIT(NotModelOwner)                                                                \
  UNIT(ModelNotActive)                                                               \
  UNIT(ModelNotPending)                                                              \
  UNIT(ModelAlreadyInactive)                                                         \
  UNIT(ModelRevealEpochMismatch)                                                     \
  UNIT(ModelWeightsUrlMismatch)                                                      \
  UNIT(ModelNoPendingUpdate)                                                         \
  UNIT(ModelArchitectureVersionMismatch)                                             \
  UNIT(ModelCommissionRateTooHigh)                                                   \
  UNIT(ModelMinStakeNotMet)                                                          \
  UNIT(NoActiveModels)                                                               \
  UNIT(TargetNotFound)                                                               \
  UNIT(TargetNotOpen)                                                                \
  NAMED2(TargetExpired, uint64_t, generation_epoch, uint64_t, current_epoch)         \
  UNIT(TargetNotFilled)                                                              \
  NAMED2(ChallengeWindowOpen, uint64_t, fill_epoch, uint64_t, current_epoch)         \
  UNIT(TargetAlreadyClaimed)                                                         \
  NAMED2(ModelNotInTarget, ObjectID, model_id, ObjectID, target_id)                  \
  NAMED2(EmbeddingDimensionMismatch, uint64_t, expected, uint64_t, actual)           \
  NAMED2(DistanceExceedsThreshold, float, score, float, threshold)                   \
  NAMED2(InsufficientBond, uint64_t, required, uint64_t, provided)                   \
  UNIT(InsufficientEmissionBalance)                                                  \
  NAMED2(ChallengeWindowClosed, uint64_t, fill_epoch, uint64_t, current_epoch)       \
  NAMED2(InsufficientChallengerBond, uint64_t, required, uint64_t, provided)         \
  NAMED1(ChallengeNotFound, ObjectID, challenge_id)                                  \
  NAMED1(ChallengeNotPending, ObjectID, challenge_id)                                \
  NAMED2(ChallengeExpired, uint64_t, challenge_epoch, uint64_t, current_epoch)       \
  UNIT(InvalidChallengeResult)                                                       \
  UNIT(InvalidChallengeQuorum)                                                       \
  UNIT(ChallengeAlreadyExists)                                                       \
  NAMED2(DataExceedsMaxSize, uint64_t, size, uint64_t, max_size)                     \
  UNIT(InsufficientCoinBalance)                                                      \
  UNIT(CoinBalanceOverflow)                                                          \
  UNIT(ValidatorNotFound)                                                            \
  UNIT(StakingPoolNotFound)                                                          \
  UNIT(CannotReportOneself)                                                          \
  UNIT(ReportRecordNotFound)                                                         \
  UNIT(InputObjectDeleted)                                                           \
  UNIT(CertificateDenied)                                                            \
  UNIT(ExecutionCancelledDueToSharedObjectCongestion)                                \
  NAMED1(Other, Text, message)
// clang-format on

VORN_TABLE_STRUCTS(VORN_CLIENT_EXECUTION_ERROR_TABLE)

}  // namespace execution_error

struct ExecutionError {
  static constexpr std::string_view kName = "ExecutionError";
  using Variant = execution_error::Variant;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  Variant value;

  std::size_t tag() const { return value.index(); }
  std::string_view name() const;
};

}  // namespace vorn::convert::client_side

namespace vorn::convert {

// The client-side error of a wire error. Kinds 2, 3 and 4 need an object id
// detail: without one, missing "object_id for InvalidOwnership" (and so on);
// an id that does not parse, invalid "object_id". No other kind fails; kinds
// that are absent, 0, 17 or undeclared give Other with "Unknown error".
base::Result<client_side::ExecutionError, TryFromProtoError> execution_error_from_wire(const rpc::ExecutionError& wire);

// The core failure of a client-side error; Other becomes the ledger's
// GenericAuthorityError with the message.
types::ExecutionFailureStatus execution_failure_to_core(client_side::ExecutionError error);

}  // namespace vorn::convert
