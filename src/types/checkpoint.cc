/*
 * Instantiates the checkpoint summary codec and renders certified summaries.
 */
#include "types/checkpoint.h"

namespace vorn::types {

VORN_DEFINE_RENDERED_CODEC(CheckpointSummary)

Result<Value> readable_certified_checkpoint_summary(const CertifiedCheckpointSummary& certified) {
  // Checked form first, so a bitmap failure fails the whole mapping.
  VORN_TRY(Value signature, Codec<AuthorityQuorumSignInfo>::readable_checked(certified.auth_signature));
  Map m;
  m.add("data", readable(certified.data));
  m.add("auth_signature", std::move(signature));
  return Value(std::move(m));
}

}  // namespace vorn::types
