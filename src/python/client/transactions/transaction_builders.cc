// The build_* methods of VornClient: unsigned transaction bytes, one method
// per transaction kind (the kinds are described in transaction_descriptions.h).
#include "python/client/client_class.h"
#include "python/client/transactions/transaction_descriptions.h"

namespace vorn::python {

std::span<const MethodEntry> transaction_builder_methods() {
  using Cls = VornClientClass;
  using namespace descriptions;
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, build_transfer_coin, &build_form<TransferCoinKind>),
      VORN_PY_METHOD(Cls, build_transfer_objects, &build_form<TransferObjectsKind>),
      VORN_PY_METHOD(Cls, build_pay_coins, &build_form<PayCoinsKind>),
      VORN_PY_METHOD(Cls, build_add_stake, &build_form<AddStakeKind>),
      VORN_PY_METHOD(Cls, build_withdraw_stake, &build_form<WithdrawStakeKind>),
      VORN_PY_METHOD(Cls, build_add_stake_to_model, &build_form<AddStakeToModelKind>),
      VORN_PY_METHOD(Cls, build_deactivate_model, &build_form<DeactivateModelKind>),
      VORN_PY_METHOD(Cls, build_set_model_commission_rate, &build_form<SetModelCommissionRateKind>),
      VORN_PY_METHOD(Cls, build_report_model, &build_form<ReportModelKind>),
      VORN_PY_METHOD(Cls, build_undo_report_model, &build_form<UndoReportModelKind>),
      VORN_PY_METHOD(Cls, build_claim_rewards, &build_form<ClaimRewardsKind>),
      VORN_PY_METHOD(Cls, build_report_submission, &build_form<ReportSubmissionKind>),
      VORN_PY_METHOD(Cls, build_undo_report_submission, &build_form<UndoReportSubmissionKind>),
      VORN_PY_METHOD(Cls, build_initiate_challenge, &build_form<InitiateChallengeKind>),
      VORN_PY_METHOD(Cls, build_report_challenge, &build_form<ReportChallengeKind>),
      VORN_PY_METHOD(Cls, build_undo_report_challenge, &build_form<UndoReportChallengeKind>),
      VORN_PY_METHOD(Cls, build_claim_challenge_bond, &build_form<ClaimChallengeBondKind>),
      VORN_PY_METHOD(Cls, build_add_validator, &build_form<AddValidatorKind>),
      VORN_PY_METHOD(Cls, build_remove_validator, &build_form<RemoveValidatorKind>),
      VORN_PY_METHOD(Cls, build_update_validator_metadata, &build_form<UpdateValidatorMetadataKind>),
      VORN_PY_METHOD(Cls, build_set_commission_rate, &build_form<SetCommissionRateKind>),
      VORN_PY_METHOD(Cls, build_report_validator, &build_form<ReportValidatorKind>),
      VORN_PY_METHOD(Cls, build_undo_report_validator, &build_form<UndoReportValidatorKind>),
  };
  return kMethods;
}

}  // namespace vorn::python
