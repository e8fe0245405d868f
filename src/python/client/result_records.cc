#include "python/client/result_records.h"

#include <limits>

#include <google/protobuf/timestamp.pb.h>

#include "base/utf8.h"
#include "encoding/hex.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/system_state.pb.h"
#include "vorn/rpc/target.pb.h"

namespace vorn::python {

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
  out.embedding.assign(target.embedding().begin(), target.embedding().end());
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

namespace {

std::optional<std::string> page_token(bool present, const std::string& token) {
  if (!present) return std::nullopt;
  if (!base::is_valid_utf8(token)) return std::string();
  return token;
}

}  // namespace

std::uint64_t timestamp_millis(const google::protobuf::Timestamp& timestamp) {
  // Exact in 128 bits for every pair of the wire's fields, valid or not.
  const __int128 millis = static_cast<__int128>(timestamp.seconds()) * 1000 + timestamp.nanos() / 1'000'000;
  if (millis < 0) return 0;
  if (millis > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(millis);
}

EpochInfoObj proto_epoch_to_obj(const rpc::Epoch& epoch) {
  EpochInfoObj out;
  if (epoch.has_epoch()) out.epoch = epoch.epoch();
  if (epoch.has_first_checkpoint()) out.first_checkpoint_id = epoch.first_checkpoint();
  if (epoch.has_start()) out.epoch_start_timestamp_ms = timestamp_millis(epoch.start());
  if (epoch.has_last_checkpoint()) {
    EndOfEpochInfoObj end;
    end.last_checkpoint_id = epoch.last_checkpoint();
    if (epoch.has_end()) end.epoch_end_timestamp_ms = timestamp_millis(epoch.end());
    out.end_of_epoch_info = end;
  }
  return out;
}

TargetPageObj proto_target_page_to_obj(const rpc::ListTargetsResponse& page) {
  TargetPageObj out;
  out.targets.reserve(static_cast<std::size_t>(page.targets_size()));
  for (const rpc::Target& target : page.targets()) out.targets.push_back(proto_target_to_obj(target));
  out.next_page_token = page_token(page.has_next_page_token(), page.next_page_token());
  return out;
}

ChallengePageObj proto_challenge_page_to_obj(const rpc::ListChallengesResponse& page) {
  ChallengePageObj out;
  out.challenges.reserve(static_cast<std::size_t>(page.challenges_size()));
  for (const rpc::Challenge& challenge : page.challenges()) out.challenges.push_back(proto_challenge_to_obj(challenge));
  out.next_page_token = page_token(page.has_next_page_token(), page.next_page_token());
  return out;
}

ManifestObj manifest_to_obj(const types::ModelWeightsManifest& manifest) {
  return ManifestObj{manifest.manifest.url().href(), encoding::encode_hex(manifest.manifest.checksum().bytes),
                     manifest.manifest.size(), encoding::encode_hex(manifest.decryption_key.bytes)};
}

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
