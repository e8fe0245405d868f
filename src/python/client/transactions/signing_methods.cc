// The sign-and-execute methods of VornClient, one per transaction kind (the
// kinds are described in transaction_descriptions.h, shared with build_*).
#include "python/client/client_class.h"
#include "python/client/transactions/transaction_descriptions.h"

namespace vorn::python {

std::span<const MethodEntry> signing_methods() {
  using Cls = VornClientClass;
  using namespace descriptions;
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, claim_rewards, &signing_form<ClaimRewardsKind>),
      VORN_PY_METHOD(Cls, transfer_coin, &signing_form<TransferCoinKind>),
      VORN_PY_METHOD(Cls, transfer_objects, &signing_form<TransferObjectsKind>),
      VORN_PY_METHOD(Cls, pay_coins, &signing_form<PayCoinsKind>),
      VORN_PY_METHOD(Cls, add_stake, &signing_form<AddStakeKind>),
      VORN_PY_METHOD(Cls, withdraw_stake, &signing_form<WithdrawStakeKind>),
      VORN_PY_METHOD(Cls, add_stake_to_model, &signing_form<AddStakeToModelKind>),
      VORN_PY_METHOD(Cls, deactivate_model, &signing_form<DeactivateModelKind>),
      VORN_PY_METHOD(Cls, set_model_commission_rate, &signing_form<SetModelCommissionRateKind>),
      VORN_PY_METHOD(Cls, report_model, &signing_form<ReportModelKind>),
      VORN_PY_METHOD(Cls, undo_report_model, &signing_form<UndoReportModelKind>),
      VORN_PY_METHOD(Cls, report_submission, &signing_form<ReportSubmissionKind>),
      VORN_PY_METHOD(Cls, undo_report_submission, &signing_form<UndoReportSubmissionKind>),
      VORN_PY_METHOD(Cls, initiate_challenge, &signing_form<InitiateChallengeKind>),
      VORN_PY_METHOD(Cls, report_challenge, &signing_form<ReportChallengeKind>),
      VORN_PY_METHOD(Cls, undo_report_challenge, &signing_form<UndoReportChallengeKind>),
      VORN_PY_METHOD(Cls, claim_challenge_bond, &signing_form<ClaimChallengeBondKind>),
      VORN_PY_METHOD(Cls, add_validator, &signing_form<AddValidatorKind>),
      VORN_PY_METHOD(Cls, remove_validator, &signing_form<RemoveValidatorKind>),
      VORN_PY_METHOD(Cls, update_validator_metadata, &signing_form<UpdateValidatorMetadataKind>),
      VORN_PY_METHOD(Cls, set_validator_commission_rate, &signing_form<SetCommissionRateKind>),
      VORN_PY_METHOD(Cls, report_validator, &signing_form<ReportValidatorKind>),
      VORN_PY_METHOD(Cls, undo_report_validator, &signing_form<UndoReportValidatorKind>),
  };
  return kMethods;
}

}  // namespace vorn::python
