// The build_* methods of VornClient: unsigned transaction bytes, one method
// per transaction kind (the kinds are described in transaction_descriptions.h).
#include "python/client/client_class.h"
#include "python/client/transactions/transaction_descriptions.h"

namespace vorn::python {

// Returns the table of build_ methods for VornClientClass, one entry per transaction kind. Each
// entry pairs a build_ name with build_form instantiated for the same description type that
// signing_methods() passes to signing_form. As a result, the build form and the signing form of a
// kind read one shared field list.
std::span<const MethodEntry> transaction_builder_methods() {
  using Cls = VornClientClass;
  using namespace descriptions;
  // This static local is built once, on the first call, and its 23 entries match the 23
  // description structs one to one. The name written here is separate from the description's
  // kBuildMethod string, so a rename has to change both places. SetCommissionRateDescription, for
  // example, is build_set_commission_rate here but set_validator_commission_rate in the signing
  // table.
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, build_transfer_coin, &build_form<TransferCoinDescription>),
      VORN_PY_METHOD(Cls, build_transfer_objects, &build_form<TransferObjectsDescription>),
      VORN_PY_METHOD(Cls, build_pay_coins, &build_form<PayCoinsDescription>),
      VORN_PY_METHOD(Cls, build_add_stake, &build_form<AddStakeDescription>),
      VORN_PY_METHOD(Cls, build_withdraw_stake, &build_form<WithdrawStakeDescription>),
      VORN_PY_METHOD(Cls, build_add_stake_to_model, &build_form<AddStakeToModelDescription>),
      VORN_PY_METHOD(Cls, build_deactivate_model, &build_form<DeactivateModelDescription>),
      VORN_PY_METHOD(Cls, build_set_model_commission_rate, &build_form<SetModelCommissionRateDescription>),
      VORN_PY_METHOD(Cls, build_report_model, &build_form<ReportModelDescription>),
      VORN_PY_METHOD(Cls, build_undo_report_model, &build_form<UndoReportModelDescription>),
      VORN_PY_METHOD(Cls, build_claim_rewards, &build_form<ClaimRewardsDescription>),
      VORN_PY_METHOD(Cls, build_report_submission, &build_form<ReportSubmissionDescription>),
      VORN_PY_METHOD(Cls, build_undo_report_submission, &build_form<UndoReportSubmissionDescription>),
      VORN_PY_METHOD(Cls, build_initiate_challenge, &build_form<InitiateChallengeDescription>),
      VORN_PY_METHOD(Cls, build_report_challenge, &build_form<ReportChallengeDescription>),
      VORN_PY_METHOD(Cls, build_undo_report_challenge, &build_form<UndoReportChallengeDescription>),
      VORN_PY_METHOD(Cls, build_claim_challenge_bond, &build_form<ClaimChallengeBondDescription>),
      VORN_PY_METHOD(Cls, build_add_validator, &build_form<AddValidatorDescription>),
      VORN_PY_METHOD(Cls, build_remove_validator, &build_form<RemoveValidatorDescription>),
      VORN_PY_METHOD(Cls, build_update_validator_metadata, &build_form<UpdateValidatorMetadataDescription>),
      VORN_PY_METHOD(Cls, build_set_commission_rate, &build_form<SetCommissionRateDescription>),
      VORN_PY_METHOD(Cls, build_report_validator, &build_form<ReportValidatorDescription>),
      VORN_PY_METHOD(Cls, build_undo_report_validator, &build_form<UndoReportValidatorDescription>),
  };
  // The span covers the whole static array and stays valid for as long as the program runs.
  return kMethods;
}

}  // namespace vorn::python
