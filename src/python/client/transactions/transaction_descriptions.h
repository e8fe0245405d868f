// The transaction kinds that VornClient builds (build_*) and signs (the
// method of the same name without "build_"), each described once for both
// forms (see transaction_kinds.h). Fields are listed in parameter order.
#pragma once

#include <string_view>
#include <tuple>

#include "python/client/transactions/transaction_kinds.h"
#include "types/transaction.h"
#include "types/transaction_args.h"

namespace vorn::python::descriptions {

using namespace types::kind;
using types::AddValidatorArgs;
using types::ClaimRewardsArgs;
using types::InitiateChallengeArgs;
using types::RemoveValidatorArgs;
using types::UpdateValidatorMetadataArgs;

// Each description pairs a Kind from types::kind with its two Python method names and kFields, a
// compile-time tuple of field descriptors. The helpers take pointers to members of Kind, so naming
// a member that Kind lacks is a compile error rather than a runtime one.
struct TransferCoinDescription {
  using Kind = TransferCoin;
  // The same string is written again in transaction_builders.cc, so renaming the method touches
  // both places.
  static constexpr std::string_view kBuildMethod = "build_transfer_coin";
  // This string matches the first argument given to VORN_PY_METHOD in signing_methods.cc.
  static constexpr std::string_view kSigningMethod = "transfer_coin";
  // Only recipient goes through same<>, straight into Kind::recipient; coin and amount use the
  // coin helpers. The amount here is AmountInSigning::Required, whereas AddStake and
  // AddStakeToModel mark the same field Optional.
  static constexpr auto kFields = std::tuple{same<AddressParam, &Kind::recipient>("recipient"),
                                             chosen_coin<&Kind::coin>("coin"),
                                             coin_amount<AmountInSigning::Required, &Kind::amount>("amount")};
};

struct TransferObjectsDescription {
  using Kind = TransferObjects;
  static constexpr std::string_view kBuildMethod = "build_transfer_objects";
  static constexpr std::string_view kSigningMethod = "transfer_objects";
  // references_by_ids takes two names, "objects" and "object_ids", where same takes one. Both
  // names describe the single member Kind::objects.
  static constexpr auto kFields = std::tuple{same<AddressParam, &Kind::recipient>("recipient"),
                                             references_by_ids<&Kind::objects>("objects", "object_ids")};
};

struct PayCoinsDescription {
  using Kind = PayCoins;
  static constexpr std::string_view kBuildMethod = "build_pay_coins";
  static constexpr std::string_view kSigningMethod = "pay_coins";
  // Unlike TransferCoin, the amounts come before the coins here. A positional caller of pay_coins
  // therefore passes recipients, amounts and then coins.
  static constexpr auto kFields = std::tuple{same<AddressListParam, &Kind::recipients>("recipients"),
                                             coin_amounts<&Kind::amounts>("amounts"),
                                             chosen_coins<&Kind::coins>("coins")};
};

struct AddStakeDescription {
  using Kind = AddStake;
  static constexpr std::string_view kBuildMethod = "build_add_stake";
  static constexpr std::string_view kSigningMethod = "add_stake";
  // The Python parameter is called "validator" even though it fills Kind::address. The coin
  // reference goes into Kind::coin_ref rather than a member named coin.
  static constexpr auto kFields = std::tuple{same<AddressParam, &Kind::address>("validator"),
                                             chosen_coin<&Kind::coin_ref>("coin"),
                                             coin_amount<AmountInSigning::Optional, &Kind::amount>("amount")};
};

struct WithdrawStakeDescription {
  using Kind = WithdrawStake;
  static constexpr std::string_view kBuildMethod = "build_withdraw_stake";
  static constexpr std::string_view kSigningMethod = "withdraw_stake";
  // This kind has a single field, which again has two names, like TransferObjects.
  static constexpr auto kFields = std::tuple{reference_by_id<&Kind::staked_vorn>("staked_vorn", "staked_vorn_id")};
};

struct AddStakeToModelDescription {
  using Kind = AddStakeToModel;
  static constexpr std::string_view kBuildMethod = "build_add_stake_to_model";
  static constexpr std::string_view kSigningMethod = "add_stake_to_model";
  // The coin and optional amount follow the AddStake pattern, but the target is an object id in
  // Kind::model_id instead of an address.
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::model_id>("model_id"),
                                             chosen_coin<&Kind::coin_ref>("coin"),
                                             coin_amount<AmountInSigning::Optional, &Kind::amount>("amount")};
};

struct DeactivateModelDescription {
  using Kind = DeactivateModel;
  static constexpr std::string_view kBuildMethod = "build_deactivate_model";
  static constexpr std::string_view kSigningMethod = "deactivate_model";
  // DeactivateModel, ReportModel and UndoReportModel each take only model_id and differ only in
  // Kind and method names.
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::model_id>("model_id")};
};

struct SetModelCommissionRateDescription {
  using Kind = SetModelCommissionRate;
  static constexpr std::string_view kBuildMethod = "build_set_model_commission_rate";
  static constexpr std::string_view kSigningMethod = "set_model_commission_rate";
  // new_rate is read as U64Param directly into Kind::new_rate.
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::model_id>("model_id"),
                                             same<U64Param, &Kind::new_rate>("new_rate")};
};

struct ReportModelDescription {
  using Kind = ReportModel;
  static constexpr std::string_view kBuildMethod = "build_report_model";
  static constexpr std::string_view kSigningMethod = "report_model";
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::model_id>("model_id")};
};

struct UndoReportModelDescription {
  using Kind = UndoReportModel;
  static constexpr std::string_view kBuildMethod = "build_undo_report_model";
  static constexpr std::string_view kSigningMethod = "undo_report_model";
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::model_id>("model_id")};
};

struct ClaimRewardsDescription {
  using Kind = ClaimRewards;
  static constexpr std::string_view kBuildMethod = "build_claim_rewards";
  static constexpr std::string_view kSigningMethod = "claim_rewards";
  // The field has two member pointers, &Kind::value and then &ClaimRewardsArgs::target_id. The
  // parameter is therefore stored in the target_id of the ClaimRewardsArgs reached through
  // Kind::value, not in a member of Kind itself.
  static constexpr auto kFields =
      std::tuple{same<ObjectIdParam, &Kind::value, &ClaimRewardsArgs::target_id>("target_id")};
};

struct ReportSubmissionDescription {
  using Kind = ReportSubmission;
  static constexpr std::string_view kBuildMethod = "build_report_submission";
  static constexpr std::string_view kSigningMethod = "report_submission";
  // target_id is required, while challenger is wrapped in Optional, so a caller may leave it out.
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::target_id>("target_id"),
                                             same<Optional<AddressParam>, &Kind::challenger>("challenger")};
};

struct UndoReportSubmissionDescription {
  using Kind = UndoReportSubmission;
  static constexpr std::string_view kBuildMethod = "build_undo_report_submission";
  static constexpr std::string_view kSigningMethod = "undo_report_submission";
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::target_id>("target_id")};
};

struct InitiateChallengeDescription {
  using Kind = InitiateChallenge;
  static constexpr std::string_view kBuildMethod = "build_initiate_challenge";
  static constexpr std::string_view kSigningMethod = "initiate_challenge";
  // Both fields follow the two-step path through Kind::value into InitiateChallengeArgs.
  // chosen_coin accepts that nested form too, so bond_coin is selected the same way as a top-level
  // coin field.
  static constexpr auto kFields = std::tuple{
      same<ObjectIdParam, &Kind::value, &InitiateChallengeArgs::target_id>("target_id"),
      chosen_coin<&Kind::value, &InitiateChallengeArgs::bond_coin>("bond_coin")};
};

struct ReportChallengeDescription {
  using Kind = ReportChallenge;
  static constexpr std::string_view kBuildMethod = "build_report_challenge";
  static constexpr std::string_view kSigningMethod = "report_challenge";
  // ReportChallenge, UndoReportChallenge and ClaimChallengeBond each take only challenge_id and
  // map it onto Kind::challenge_id.
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::challenge_id>("challenge_id")};
};

struct UndoReportChallengeDescription {
  using Kind = UndoReportChallenge;
  static constexpr std::string_view kBuildMethod = "build_undo_report_challenge";
  static constexpr std::string_view kSigningMethod = "undo_report_challenge";
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::challenge_id>("challenge_id")};
};

struct ClaimChallengeBondDescription {
  using Kind = ClaimChallengeBond;
  static constexpr std::string_view kBuildMethod = "build_claim_challenge_bond";
  static constexpr std::string_view kSigningMethod = "claim_challenge_bond";
  static constexpr auto kFields = std::tuple{same<ObjectIdParam, &Kind::challenge_id>("challenge_id")};
};

struct AddValidatorDescription {
  using Kind = AddValidator;
  using A = AddValidatorArgs;
  static constexpr std::string_view kBuildMethod = "build_add_validator";
  static constexpr std::string_view kSigningMethod = "add_validator";
  // All eight byte fields are required, and each lands in the AddValidatorArgs inside Kind::value.
  // Because this order is the parameter order, inserting a field here shifts every later
  // positional argument.
  static constexpr auto kFields = std::tuple{
      same<ByteInputParam, &Kind::value, &A::pubkey_bytes>("pubkey_bytes"),
      same<ByteInputParam, &Kind::value, &A::network_pubkey_bytes>("network_pubkey_bytes"),
      same<ByteInputParam, &Kind::value, &A::worker_pubkey_bytes>("worker_pubkey_bytes"),
      same<ByteInputParam, &Kind::value, &A::proof_of_possession>("proof_of_possession"),
      same<ByteInputParam, &Kind::value, &A::net_address>("net_address"),
      same<ByteInputParam, &Kind::value, &A::p2p_address>("p2p_address"),
      same<ByteInputParam, &Kind::value, &A::primary_address>("primary_address"),
      same<ByteInputParam, &Kind::value, &A::proxy_address>("proxy_address")};
};

struct RemoveValidatorDescription {
  using Kind = RemoveValidator;
  static constexpr std::string_view kBuildMethod = "build_remove_validator";
  static constexpr std::string_view kSigningMethod = "remove_validator";
  // Only pubkey_bytes is taken, through the same nested path into RemoveValidatorArgs that
  // AddValidator uses.
  static constexpr auto kFields =
      std::tuple{same<ByteInputParam, &Kind::value, &RemoveValidatorArgs::pubkey_bytes>("pubkey_bytes")};
};

struct UpdateValidatorMetadataDescription {
  using Kind = UpdateValidatorMetadata;
  using A = UpdateValidatorMetadataArgs;
  using Bytes = Optional<ByteInputParam>;
  static constexpr std::string_view kBuildMethod = "build_update_validator_metadata";
  static constexpr std::string_view kSigningMethod = "update_validator_metadata";
  // The Bytes alias wraps ByteInputParam in Optional, so each of the eight next-epoch fields can
  // be omitted on its own. A call may therefore update any subset of the metadata.
  static constexpr auto kFields = std::tuple{
      same<Bytes, &Kind::value, &A::next_epoch_network_address>("next_epoch_network_address"),
      same<Bytes, &Kind::value, &A::next_epoch_p2p_address>("next_epoch_p2p_address"),
      same<Bytes, &Kind::value, &A::next_epoch_primary_address>("next_epoch_primary_address"),
      same<Bytes, &Kind::value, &A::next_epoch_proxy_address>("next_epoch_proxy_address"),
      same<Bytes, &Kind::value, &A::next_epoch_protocol_pubkey>("next_epoch_protocol_pubkey"),
      same<Bytes, &Kind::value, &A::next_epoch_worker_pubkey>("next_epoch_worker_pubkey"),
      same<Bytes, &Kind::value, &A::next_epoch_network_pubkey>("next_epoch_network_pubkey"),
      same<Bytes, &Kind::value, &A::next_epoch_proof_of_possession>("next_epoch_proof_of_possession")};
};

struct SetCommissionRateDescription {
  using Kind = SetCommissionRate;
  static constexpr std::string_view kBuildMethod = "build_set_commission_rate";
  // The signing name carries "validator" but the build name does not, so the two forms of this
  // kind are not related by simply adding or removing "build_".
  static constexpr std::string_view kSigningMethod = "set_validator_commission_rate";
  static constexpr auto kFields = std::tuple{same<U64Param, &Kind::new_rate>("new_rate")};
};

struct ReportValidatorDescription {
  using Kind = ReportValidator;
  static constexpr std::string_view kBuildMethod = "build_report_validator";
  static constexpr std::string_view kSigningMethod = "report_validator";
  // reportee is the only field and is read as an address into Kind::reportee.
  static constexpr auto kFields = std::tuple{same<AddressParam, &Kind::reportee>("reportee")};
};

struct UndoReportValidatorDescription {
  using Kind = UndoReportValidator;
  static constexpr std::string_view kBuildMethod = "build_undo_report_validator";
  static constexpr std::string_view kSigningMethod = "undo_report_validator";
  // This mirrors ReportValidatorDescription field for field; only Kind and the method names
  // change.
  static constexpr auto kFields = std::tuple{same<AddressParam, &Kind::reportee>("reportee")};
};

}  // namespace vorn::python::descriptions
