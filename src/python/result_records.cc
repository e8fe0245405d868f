/*
 * Converts protobuf Target and Challenge messages into the SDK's record structs, and adds an
 * object's reference to its readable form. Identifier fields go through with_hex_prefix, and
 * optional scalars are copied only when the message has them, so an absent field keeps the
 * record's default.
 */
#include "python/result_records.h"

#include "vorn/rpc/target.pb.h"

namespace vorn::python {

// A leading "0x" is kept as it is; otherwise it is prepended, so "ab" gives "0xab" and an empty id
// gives "0x".
std::string with_hex_prefix(std::string_view text) {
  if (text.size() >= 2 && text.starts_with("0x")) return std::string(text);
  std::string out = "0x";
  out.append(text);
  return out;
}

TargetObj proto_target_to_obj(const rpc::Target& target) {
  TargetObj out;
  if (target.has_id()) out.id = with_hex_prefix(target.id());
  if (target.has_status()) out.status = target.status();
  // Repeated fields are copied whole; a target without an embedding gives an empty vector.
  out.embedding.assign(target.embedding().begin(), target.embedding().end());
  out.model_ids.reserve(static_cast<std::size_t>(target.model_ids_size()));
  // Each model id gets the prefix separately, in message order.
  for (const std::string& id : target.model_ids()) out.model_ids.push_back(with_hex_prefix(id));
  if (target.has_distance_threshold()) out.distance_threshold = target.distance_threshold();
  if (target.has_reward_pool()) out.reward_pool = target.reward_pool();
  if (target.has_generation_epoch()) out.generation_epoch = target.generation_epoch();
  if (target.has_bond_amount()) out.bond_amount = target.bond_amount();
  if (target.has_submitter()) out.submitter = with_hex_prefix(target.submitter());
  if (target.has_winning_model_id()) out.winning_model_id = with_hex_prefix(target.winning_model_id());
  return out;
}

ChallengeObj proto_challenge_to_obj(const rpc::Challenge& challenge) {
  ChallengeObj out;
  if (challenge.has_id()) out.id = with_hex_prefix(challenge.id());
  if (challenge.has_target_id()) out.target_id = with_hex_prefix(challenge.target_id());
  if (challenge.has_challenger()) out.challenger = challenge.challenger();
  if (challenge.has_challenger_bond()) out.challenger_bond = challenge.challenger_bond();
  if (challenge.has_challenge_epoch()) out.challenge_epoch = challenge.challenge_epoch();
  if (challenge.has_status()) out.status = challenge.status();
  if (challenge.has_verdict()) out.verdict = challenge.verdict();
  if (challenge.has_distance_threshold()) out.distance_threshold = challenge.distance_threshold();
  if (challenge.has_winning_distance_score()) out.winning_distance_score = challenge.winning_distance_score();
  if (challenge.has_winning_model_id()) out.winning_model_id = with_hex_prefix(challenge.winning_model_id());
  return out;
}

// The reference is computed first, so a failure there is returned before anything is rendered; on
// success the mapping gains "id", "version" and "digest" entries.
base::Result<types::Value> object_value_with_reference(const types::ObjectInner& object) {
  VORN_TRY(types::ObjectRef reference, object.compute_object_reference());
  types::Value value = types::readable(object);
  auto& entries = std::get<types::Map>(value.v);  // a record always renders as a mapping
  entries.add("id", reference.object_id.to_string());
  entries.add("version", reference.version.value);
  entries.add("digest", reference.digest.to_string());
  return value;
}

}  // namespace vorn::python
