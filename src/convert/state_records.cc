/*
 * Copies target, challenge and epoch messages field by field into core info records and builds
 * pages of them. A field is filled only when the wire marks it present, so absent ones keep the
 * record's defaults. Id texts pass through with_hex_prefix. Page tokens go through page_token,
 * which keeps an absent token apart from a present one.
 */
#include "convert/state_records.h"

#include <cstddef>
#include <optional>

#include "base/utf8.h"
#include "convert/timestamps.h"

namespace vorn::convert {
namespace {

// The presence flag is taken separately because the getter returns an empty string for an absent
// field too; without the flag, absent and present-but-empty tokens would look the same.
std::optional<std::string> page_token(bool present, const std::string& token) {
  if (!present) return std::nullopt;
  if (!base::is_valid_utf8(token)) return std::string();
  return token;
}

}  // namespace

std::string with_hex_prefix(std::string_view text) {
  // Only the exact lower-case prefix counts, and any text shorter than two characters always gets
  // the prefix.
  if (text.size() >= 2 && text.starts_with("0x")) return std::string(text);
  std::string out = "0x";
  out.append(text);
  return out;
}

types::TargetInfo target_from_wire(const rpc::Target& target) {
  types::TargetInfo out;
  if (target.has_id()) out.id = with_hex_prefix(target.id());
  if (target.has_status()) out.status = target.status();
  // Embedding values are always copied; an empty repeated field gives an empty vector, not an
  // unset value.
  out.embedding.assign(target.embedding().begin(), target.embedding().end());
  // Reserving the wire count avoids regrowth while each id is prefixed and appended.
  out.model_ids.reserve(static_cast<std::size_t>(target.model_ids_size()));
  for (const std::string& id : target.model_ids()) out.model_ids.push_back(with_hex_prefix(id));
  if (target.has_distance_threshold()) out.distance_threshold = target.distance_threshold();
  if (target.has_reward_pool()) out.reward_pool = target.reward_pool();
  if (target.has_generation_epoch()) out.generation_epoch = target.generation_epoch();
  if (target.has_bond_amount()) out.bond_amount = target.bond_amount();
  if (target.has_submitter()) out.submitter = with_hex_prefix(target.submitter());
  if (target.has_winning_model_id()) out.winning_model_id = with_hex_prefix(target.winning_model_id());
  return out;
}

types::ChallengeInfo challenge_from_wire(const rpc::Challenge& challenge) {
  types::ChallengeInfo out;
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

types::EpochInfo epoch_from_wire(const rpc::Epoch& epoch) {
  types::EpochInfo out;
  if (epoch.has_epoch()) out.epoch = epoch.epoch();
  if (epoch.has_first_checkpoint()) out.first_checkpoint_id = epoch.first_checkpoint();
  if (epoch.has_start()) out.epoch_start_timestamp_ms = clamped_timestamp_from_wire(epoch.start());
  // The end-of-epoch record depends only on the last checkpoint, so an end time sent without a
  // last checkpoint is dropped.
  if (epoch.has_last_checkpoint()) {
    types::EndOfEpochInfo end;
    end.last_checkpoint_id = epoch.last_checkpoint();
    if (epoch.has_end()) end.epoch_end_timestamp_ms = clamped_timestamp_from_wire(epoch.end());
    out.end_of_epoch_info = end;
  }
  return out;
}

types::TargetPage target_page_from_wire(const rpc::ListTargetsResponse& page) {
  types::TargetPage out;
  out.targets.reserve(static_cast<std::size_t>(page.targets_size()));
  // Targets keep wire order, and since target_from_wire cannot fail, a page is always produced.
  for (const rpc::Target& target : page.targets()) out.targets.push_back(target_from_wire(target));
  out.next_page_token = page_token(page.has_next_page_token(), page.next_page_token());
  return out;
}

types::ChallengePage challenge_page_from_wire(const rpc::ListChallengesResponse& page) {
  types::ChallengePage out;
  out.challenges.reserve(static_cast<std::size_t>(page.challenges_size()));
  // Same shape as target_page_from_wire, with challenge_from_wire applied to each entry.
  for (const rpc::Challenge& challenge : page.challenges()) out.challenges.push_back(challenge_from_wire(challenge));
  out.next_page_token = page_token(page.has_next_page_token(), page.next_page_token());
  return out;
}

}  // namespace vorn::convert
