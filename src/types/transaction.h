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

namespace vorn::types {

// The alternatives of `TransactionKind`, one per operation. A kind either carries one
// argument record (`args`) or a few fields of its own.
namespace kind {

// The lines every alternative shares: its name, its shape and equality.
#define VORN_KIND_COMMON(Name, ShapeKind)            \
  static constexpr std::string_view kName = #Name; \
  static constexpr Shape kShape = Shape::ShapeKind; \
  bool operator==(const Name&) const = default;

// 0
struct GenesisTransaction {
  ::vorn::types::GenesisTransaction args;
  VORN_KIND_COMMON(GenesisTransaction, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &GenesisTransaction::args)}; }
};
// 1
struct ConsensusCommitPrologueV1 {
  ::vorn::types::ConsensusCommitPrologueV1 args;
  VORN_KIND_COMMON(ConsensusCommitPrologueV1, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &ConsensusCommitPrologueV1::args)}; }
};
// 2
struct ChangeEpoch {
  ::vorn::types::ChangeEpoch args;
  VORN_KIND_COMMON(ChangeEpoch, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &ChangeEpoch::args)}; }
};
// 3
struct AddValidator {
  ::vorn::types::AddValidatorArgs args;
  VORN_KIND_COMMON(AddValidator, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &AddValidator::args)}; }
};
// 4
struct RemoveValidator {
  ::vorn::types::RemoveValidatorArgs args;
  VORN_KIND_COMMON(RemoveValidator, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &RemoveValidator::args)}; }
};
// 5
struct ReportValidator {
  VornAddress reportee{};
  VORN_KIND_COMMON(ReportValidator, Struct)
  static constexpr auto fields() { return std::tuple{field("reportee", &ReportValidator::reportee)}; }
};
// 6
struct UndoReportValidator {
  VornAddress reportee{};
  VORN_KIND_COMMON(UndoReportValidator, Struct)
  static constexpr auto fields() { return std::tuple{field("reportee", &UndoReportValidator::reportee)}; }
};
// 7
struct UpdateValidatorMetadata {
  ::vorn::types::UpdateValidatorMetadataArgs args;
  VORN_KIND_COMMON(UpdateValidatorMetadata, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &UpdateValidatorMetadata::args)}; }
};
// 8
struct SetCommissionRate {
  uint64_t new_rate{};
  VORN_KIND_COMMON(SetCommissionRate, Struct)
  static constexpr auto fields() { return std::tuple{field("new_rate", &SetCommissionRate::new_rate)}; }
};
// 9
struct TransferCoin {
  ObjectRef coin{};
  std::optional<uint64_t> amount{};
  VornAddress recipient{};
  VORN_KIND_COMMON(TransferCoin, Struct)
  static constexpr auto fields() {
    return std::tuple{field("coin", &TransferCoin::coin),
                      field("amount", &TransferCoin::amount),
                      field("recipient", &TransferCoin::recipient)};
  }
};
// 10
struct PayCoins {
  std::vector<ObjectRef> coins{};
  std::optional<std::vector<uint64_t>> amounts{};
  std::vector<VornAddress> recipients{};
  VORN_KIND_COMMON(PayCoins, Struct)
  static constexpr auto fields() {
    return std::tuple{field("coins", &PayCoins::coins),
                      field("amounts", &PayCoins::amounts),
                      field("recipients", &PayCoins::recipients)};
  }
};
// 11
struct TransferObjects {
  std::vector<ObjectRef> objects{};
  VornAddress recipient{};
  VORN_KIND_COMMON(TransferObjects, Struct)
  static constexpr auto fields() {
    return std::tuple{field("objects", &TransferObjects::objects),
                      field("recipient", &TransferObjects::recipient)};
  }
};
// 12
struct AddStake {
  VornAddress address{};
  ObjectRef coin_ref{};
  std::optional<uint64_t> amount{};
  VORN_KIND_COMMON(AddStake, Struct)
  static constexpr auto fields() {
    return std::tuple{field("address", &AddStake::address),
                      field("coin_ref", &AddStake::coin_ref),
                      field("amount", &AddStake::amount)};
  }
};
// 13
struct WithdrawStake {
  ObjectRef staked_vorn{};
  VORN_KIND_COMMON(WithdrawStake, Struct)
  static constexpr auto fields() { return std::tuple{field("staked_vorn", &WithdrawStake::staked_vorn)}; }
};
// 14
struct CommitModel {
  ::vorn::types::CommitModelArgs args;
  VORN_KIND_COMMON(CommitModel, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &CommitModel::args)}; }
};
// 15
struct RevealModel {
  ::vorn::types::RevealModelArgs args;
  VORN_KIND_COMMON(RevealModel, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &RevealModel::args)}; }
};
// 16
struct CommitModelUpdate {
  ::vorn::types::CommitModelUpdateArgs args;
  VORN_KIND_COMMON(CommitModelUpdate, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &CommitModelUpdate::args)}; }
};
// 17
struct RevealModelUpdate {
  ::vorn::types::RevealModelUpdateArgs args;
  VORN_KIND_COMMON(RevealModelUpdate, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &RevealModelUpdate::args)}; }
};
// 18
struct AddStakeToModel {
  ObjectID model_id{};
  ObjectRef coin_ref{};
  std::optional<uint64_t> amount{};
  VORN_KIND_COMMON(AddStakeToModel, Struct)
  static constexpr auto fields() {
    return std::tuple{field("model_id", &AddStakeToModel::model_id),
                      field("coin_ref", &AddStakeToModel::coin_ref),
                      field("amount", &AddStakeToModel::amount)};
  }
};
// 19
struct SetModelCommissionRate {
  ObjectID model_id{};
  uint64_t new_rate{};
  VORN_KIND_COMMON(SetModelCommissionRate, Struct)
  static constexpr auto fields() {
    return std::tuple{field("model_id", &SetModelCommissionRate::model_id),
                      field("new_rate", &SetModelCommissionRate::new_rate)};
  }
};
// 20
struct DeactivateModel {
  ObjectID model_id{};
  VORN_KIND_COMMON(DeactivateModel, Struct)
  static constexpr auto fields() { return std::tuple{field("model_id", &DeactivateModel::model_id)}; }
};
// 21
struct ReportModel {
  ObjectID model_id{};
  VORN_KIND_COMMON(ReportModel, Struct)
  static constexpr auto fields() { return std::tuple{field("model_id", &ReportModel::model_id)}; }
};
// 22
struct UndoReportModel {
  ObjectID model_id{};
  VORN_KIND_COMMON(UndoReportModel, Struct)
  static constexpr auto fields() { return std::tuple{field("model_id", &UndoReportModel::model_id)}; }
};
// 23
struct SubmitData {
  ::vorn::types::SubmitDataArgs args;
  VORN_KIND_COMMON(SubmitData, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &SubmitData::args)}; }
};
// 24
struct ClaimRewards {
  ::vorn::types::ClaimRewardsArgs args;
  VORN_KIND_COMMON(ClaimRewards, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &ClaimRewards::args)}; }
};
// 25
struct ReportSubmission {
  ObjectID target_id{};
  std::optional<VornAddress> challenger{};
  VORN_KIND_COMMON(ReportSubmission, Struct)
  static constexpr auto fields() {
    return std::tuple{field("target_id", &ReportSubmission::target_id),
                      field("challenger", &ReportSubmission::challenger)};
  }
};
// 26
struct UndoReportSubmission {
  ObjectID target_id{};
  VORN_KIND_COMMON(UndoReportSubmission, Struct)
  static constexpr auto fields() { return std::tuple{field("target_id", &UndoReportSubmission::target_id)}; }
};
// 27
struct InitiateChallenge {
  ::vorn::types::InitiateChallengeArgs args;
  VORN_KIND_COMMON(InitiateChallenge, Tuple)
  static constexpr auto fields() { return std::tuple{field("0", &InitiateChallenge::args)}; }
};
// 28
struct ReportChallenge {
  ObjectID challenge_id{};
  VORN_KIND_COMMON(ReportChallenge, Struct)
  static constexpr auto fields() { return std::tuple{field("challenge_id", &ReportChallenge::challenge_id)}; }
};
// 29
struct UndoReportChallenge {
  ObjectID challenge_id{};
  VORN_KIND_COMMON(UndoReportChallenge, Struct)
  static constexpr auto fields() { return std::tuple{field("challenge_id", &UndoReportChallenge::challenge_id)}; }
};
// 30
struct ClaimChallengeBond {
  ObjectID challenge_id{};
  VORN_KIND_COMMON(ClaimChallengeBond, Struct)
  static constexpr auto fields() { return std::tuple{field("challenge_id", &ClaimChallengeBond::challenge_id)}; }
};

#undef VORN_KIND_COMMON

}  // namespace kind

// The operation of a transaction; its canonical tag is the alternative's position.
struct TransactionKind {
  static constexpr std::string_view kName = "TransactionKind";
  std::variant<kind::GenesisTransaction, kind::ConsensusCommitPrologueV1, kind::ChangeEpoch, kind::AddValidator,
               kind::RemoveValidator, kind::ReportValidator, kind::UndoReportValidator, kind::UpdateValidatorMetadata,
               kind::SetCommissionRate, kind::TransferCoin, kind::PayCoins, kind::TransferObjects, kind::AddStake,
               kind::WithdrawStake, kind::CommitModel, kind::RevealModel, kind::CommitModelUpdate,
               kind::RevealModelUpdate, kind::AddStakeToModel, kind::SetModelCommissionRate, kind::DeactivateModel,
               kind::ReportModel, kind::UndoReportModel, kind::SubmitData, kind::ClaimRewards, kind::ReportSubmission,
               kind::UndoReportSubmission, kind::InitiateChallenge, kind::ReportChallenge, kind::UndoReportChallenge,
               kind::ClaimChallengeBond>
      value;

  // The alternative's name, such as "TransferCoin".
  std::string_view name() const;
  uint32_t tag() const { return static_cast<uint32_t>(value.index()); }
  bool operator==(const TransactionKind&) const = default;
};
inline constexpr uint32_t kTransactionKindCount = std::variant_size_v<decltype(TransactionKind::value)>;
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

// An unsigned transaction. Values are not validated: the ledger judges them.
struct TransactionData {
  struct V1 {
    TransactionDataV1 content;
    static constexpr std::string_view kName = "V1";
    static constexpr Shape kShape = Shape::Tuple;
    static constexpr auto fields() { return std::tuple{field("0", &V1::content)}; }
    bool operator==(const V1&) const = default;
  };

  // The type name that prefixes the canonical bytes in the transaction digest.
  static constexpr std::string_view kDigestTypeName = "TransactionData";
  static constexpr std::string_view kName = "TransactionData";
  std::variant<V1> value;

  static TransactionData v1(TransactionKind kind, VornAddress sender, std::vector<ObjectRef> gas_payment) {
    return {V1{{std::move(kind), sender, std::move(gas_payment)}}};
  }
  const TransactionDataV1& v1() const { return std::get<V1>(value).content; }
  const TransactionKind& kind() const { return v1().kind; }
  const VornAddress& sender() const { return v1().sender; }
  // A copy of the gas payment references, in order.
  std::vector<ObjectRef> gas() const { return v1().gas_payment; }

  // Blake2b-256 of "TransactionData::" and the canonical bytes, streamed without a buffer.
  TransactionDigest digest() const;

  bool operator==(const TransactionData&) const = default;
};

}  // namespace vorn::types
