// Unsigned transactions: the 31 transaction kinds and `TransactionData`, with the
// transaction digest that streams the canonical bytes into Blake2b-256.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "types/codec.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/transaction_args.h"
#include "types/variant_table.h"

namespace vorn::types {

// The alternatives of `TransactionKind`, one per operation, each row marked with its tag.
// A kind either carries one argument record or a few fields of its own. Payload types
// named like a kind are written with their namespace.
namespace kind {
// One row per line, as the table is read.
// clang-format off
#define VORN_TRANSACTION_KIND_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)                                          \
  /* 0 */ ONE(GenesisTransaction, ::vorn::types::GenesisTransaction)                                                 \
  /* 1 */ ONE(ConsensusCommitPrologueV1, ::vorn::types::ConsensusCommitPrologueV1)                                   \
  /* 2 */ ONE(ChangeEpoch, ::vorn::types::ChangeEpoch)                                                               \
  /* 3 */ ONE(AddValidator, AddValidatorArgs)                                                                        \
  /* 4 */ ONE(RemoveValidator, RemoveValidatorArgs)                                                                  \
  /* 5 */ NAMED1(ReportValidator, VornAddress, reportee)                                                             \
  /* 6 */ NAMED1(UndoReportValidator, VornAddress, reportee)                                                         \
  /* 7 */ ONE(UpdateValidatorMetadata, UpdateValidatorMetadataArgs)                                                  \
  /* 8 */ NAMED1(SetCommissionRate, uint64_t, new_rate)                                                              \
  /* 9 */ NAMED3(TransferCoin, ObjectRef, coin, std::optional<uint64_t>, amount, VornAddress, recipient)             \
  /* 10 */ NAMED3(PayCoins, std::vector<ObjectRef>, coins, std::optional<std::vector<uint64_t>>, amounts,            \
                  std::vector<VornAddress>, recipients)                                                              \
  /* 11 */ NAMED2(TransferObjects, std::vector<ObjectRef>, objects, VornAddress, recipient)                          \
  /* 12 */ NAMED3(AddStake, VornAddress, address, ObjectRef, coin_ref, std::optional<uint64_t>, amount)              \
  /* 13 */ NAMED1(WithdrawStake, ObjectRef, staked_vorn)                                                             \
  /* 14 */ ONE(CommitModel, CommitModelArgs)                                                                         \
  /* 15 */ ONE(RevealModel, RevealModelArgs)                                                                         \
  /* 16 */ ONE(CommitModelUpdate, CommitModelUpdateArgs)                                                             \
  /* 17 */ ONE(RevealModelUpdate, RevealModelUpdateArgs)                                                             \
  /* 18 */ NAMED3(AddStakeToModel, ObjectID, model_id, ObjectRef, coin_ref, std::optional<uint64_t>, amount)         \
  /* 19 */ NAMED2(SetModelCommissionRate, ObjectID, model_id, uint64_t, new_rate)                                    \
  /* 20 */ NAMED1(DeactivateModel, ObjectID, model_id)                                                               \
  /* 21 */ NAMED1(ReportModel, ObjectID, model_id)                                                                   \
  /* 22 */ NAMED1(UndoReportModel, ObjectID, model_id)                                                               \
  /* 23 */ ONE(SubmitData, SubmitDataArgs)                                                                           \
  /* 24 */ ONE(ClaimRewards, ClaimRewardsArgs)                                                                       \
  /* 25 */ NAMED2(ReportSubmission, ObjectID, target_id, std::optional<VornAddress>, challenger)                     \
  /* 26 */ NAMED1(UndoReportSubmission, ObjectID, target_id)                                                         \
  /* 27 */ ONE(InitiateChallenge, InitiateChallengeArgs)                                                             \
  /* 28 */ NAMED1(ReportChallenge, ObjectID, challenge_id)                                                           \
  /* 29 */ NAMED1(UndoReportChallenge, ObjectID, challenge_id)                                                       \
  /* 30 */ NAMED1(ClaimChallengeBond, ObjectID, challenge_id)
// clang-format on
VORN_TABLE_STRUCTS(VORN_TRANSACTION_KIND_TABLE)
}  // namespace kind

// The operation of a transaction; its canonical tag is the alternative's position.
struct TransactionKind {
  static constexpr std::string_view kName = "TransactionKind";
  kind::Variant value;

  // The alternative's name, such as "TransferCoin".
  std::string_view name() const;
  uint32_t tag() const { return static_cast<uint32_t>(value.index()); }
  bool operator==(const TransactionKind&) const = default;
};
VORN_DECLARE_COMPILED_CODEC(TransactionKind)

inline constexpr uint32_t kTransactionKindCount = std::variant_size_v<kind::Variant>;
static_assert(kTransactionKindCount == 31);

struct TransactionDataV1 {
  TransactionKind kind;
  VornAddress sender;
  std::vector<ObjectRef> gas_payment;

  static constexpr std::string_view kName = "TransactionDataV1";
  static constexpr auto fields() {
    return std::tuple{field("kind", &TransactionDataV1::kind), field("sender", &TransactionDataV1::sender),
                      field("gas_payment", &TransactionDataV1::gas_payment)};
  }
  bool operator==(const TransactionDataV1&) const = default;
};

namespace transaction_data {
// One row per line, as the table is read.
// clang-format off
#define VORN_TRANSACTION_DATA_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  ONE(V1, ::vorn::types::TransactionDataV1)
// clang-format on
VORN_TABLE_STRUCTS(VORN_TRANSACTION_DATA_TABLE)
}  // namespace transaction_data

// An unsigned transaction. Values are not validated: the ledger judges them.
struct TransactionData {
  // The type name that prefixes the canonical bytes in the transaction digest.
  static constexpr std::string_view kDigestTypeName = "TransactionData";
  static constexpr std::string_view kName = "TransactionData";
  transaction_data::Variant value;

  static TransactionData v1(TransactionKind kind, VornAddress sender, std::vector<ObjectRef> gas_payment) {
    return {transaction_data::V1{{std::move(kind), sender, std::move(gas_payment)}}};
  }
  const TransactionDataV1& v1() const { return std::get<transaction_data::V1>(value).value; }
  const TransactionKind& kind() const { return v1().kind; }
  const VornAddress& sender() const { return v1().sender; }
  // A copy of the gas payment references, in order.
  std::vector<ObjectRef> gas() const { return v1().gas_payment; }

  // Blake2b-256 of "TransactionData::" and the canonical bytes, streamed without a buffer.
  TransactionDigest digest() const;

  bool operator==(const TransactionData&) const = default;
};

VORN_DECLARE_COMPILED_CODEC(TransactionData)

}  // namespace vorn::types
