// The sign-and-execute methods of VornClient, one per transaction kind (the
// kinds are described in transaction_descriptions.h, shared with build_*).
#include "python/client/client_class.h"
#include "python/client/transactions/transaction_descriptions.h"

namespace vorn::python {

// Returns the table of sign-and-execute methods for VornClientClass. Each entry pairs a method
// name with signing_form instantiated for one description type from the descriptions namespace, so
// all per-kind argument handling comes from that description's fields. Adding a kind means adding
// a description struct, one line here and one line in transaction_builders.cc.
std::span<const MethodEntry> signing_methods() {
  using Cls = VornClientClass;
  using namespace descriptions;
  // Because the array is a function-local static, its 23 entries are built once, on the first
  // call, and every later call returns the same array. The entries are not in the same order as
  // the build_ table (claim_rewards is first here), so code must not pair the two tables by
  // position.
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, claim_rewards, &signing_form<ClaimRewardsDescription>),
      VORN_PY_METHOD(Cls, transfer_coin, &signing_form<TransferCoinDescription>),
      VORN_PY_METHOD(Cls, transfer_objects, &signing_form<TransferObjectsDescription>),
      VORN_PY_METHOD(Cls, pay_coins, &signing_form<PayCoinsDescription>),
      VORN_PY_METHOD(Cls, add_stake, &signing_form<AddStakeDescription>),
      VORN_PY_METHOD(Cls, withdraw_stake, &signing_form<WithdrawStakeDescription>),
      VORN_PY_METHOD(Cls, add_stake_to_model, &signing_form<AddStakeToModelDescription>),
      VORN_PY_METHOD(Cls, deactivate_model, &signing_form<DeactivateModelDescription>),
      VORN_PY_METHOD(Cls, set_model_commission_rate, &signing_form<SetModelCommissionRateDescription>),
      VORN_PY_METHOD(Cls, report_model, &signing_form<ReportModelDescription>),
      VORN_PY_METHOD(Cls, undo_report_model, &signing_form<UndoReportModelDescription>),
      VORN_PY_METHOD(Cls, report_submission, &signing_form<ReportSubmissionDescription>),
      VORN_PY_METHOD(Cls, undo_report_submission, &signing_form<UndoReportSubmissionDescription>),
      VORN_PY_METHOD(Cls, initiate_challenge, &signing_form<InitiateChallengeDescription>),
      VORN_PY_METHOD(Cls, report_challenge, &signing_form<ReportChallengeDescription>),
      VORN_PY_METHOD(Cls, undo_report_challenge, &signing_form<UndoReportChallengeDescription>),
      VORN_PY_METHOD(Cls, claim_challenge_bond, &signing_form<ClaimChallengeBondDescription>),
      VORN_PY_METHOD(Cls, add_validator, &signing_form<AddValidatorDescription>),
      VORN_PY_METHOD(Cls, remove_validator, &signing_form<RemoveValidatorDescription>),
      VORN_PY_METHOD(Cls, update_validator_metadata, &signing_form<UpdateValidatorMetadataDescription>),
      VORN_PY_METHOD(Cls, set_validator_commission_rate, &signing_form<SetCommissionRateDescription>),
      VORN_PY_METHOD(Cls, report_validator, &signing_form<ReportValidatorDescription>),
      VORN_PY_METHOD(Cls, undo_report_validator, &signing_form<UndoReportValidatorDescription>),
  };
  // The array converts to a span over all 23 entries. The array has static storage duration, so
  // the span stays valid after return.
  return kMethods;
}

}  // namespace vorn::python
