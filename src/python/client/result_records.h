// The records that the module builds only for Python results (targets,
// challenges, epoch information, pages, manifests) and the readable value
// trees of results that carry more than a record's own fields (an object with
// its reference). Everything here is free of the interpreter: operation bodies
// build these trees on runtime workers, and the completion turns a finished
// tree into Python objects (binding/to_python.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "types/codec.h"
#include "types/manifest.h"
#include "types/object.h"
#include "types/value.h"

namespace google::protobuf {
class Timestamp;
}  // namespace google::protobuf

namespace vorn::rpc {
class Target;
class Challenge;
class Epoch;
class ListTargetsResponse;
class ListChallengesResponse;
}  // namespace vorn::rpc

namespace vorn::python {

// The text with "0x" in front unless it already begins with "0x" (lower-case
// x): "abc" -> "0xabc", "0Xab" -> "0x0Xab", "" -> "0x".
std::string with_hex_prefix(std::string_view text);

// One target as Python sees it. 32-bit floats of the wire are held widened to
// binary64, which is what a Python float holds.
struct TargetObj {
  std::string id;
  std::string status;
  std::vector<double> embedding;
  std::vector<std::string> model_ids;
  double distance_threshold = 0.0;
  std::uint64_t reward_pool = 0;
  std::uint64_t generation_epoch = 0;
  std::uint64_t bond_amount = 0;
  std::optional<std::string> submitter;
  std::optional<std::string> winning_model_id;

  static constexpr std::string_view kName = "TargetObj";
  static constexpr auto fields() {
    using S = TargetObj;
    using types::field;
    return std::tuple{field("id", &S::id),
                      field("status", &S::status),
                      field("embedding", &S::embedding),
                      field("model_ids", &S::model_ids),
                      field("distance_threshold", &S::distance_threshold),
                      field("reward_pool", &S::reward_pool),
                      field("generation_epoch", &S::generation_epoch),
                      field("bond_amount", &S::bond_amount),
                      field("submitter", &S::submitter),
                      field("winning_model_id", &S::winning_model_id)};
  }
};

struct ChallengeObj {
  std::string id;
  std::string target_id;
  std::string challenger;
  std::uint64_t challenger_bond = 0;
  std::uint64_t challenge_epoch = 0;
  std::string status;
  std::optional<std::string> verdict;
  std::optional<double> distance_threshold;
  std::optional<double> winning_distance_score;
  std::optional<std::string> winning_model_id;

  static constexpr std::string_view kName = "ChallengeObj";
  static constexpr auto fields() {
    using S = ChallengeObj;
    using types::field;
    return std::tuple{field("id", &S::id),
                      field("target_id", &S::target_id),
                      field("challenger", &S::challenger),
                      field("challenger_bond", &S::challenger_bond),
                      field("challenge_epoch", &S::challenge_epoch),
                      field("status", &S::status),
                      field("verdict", &S::verdict),
                      field("distance_threshold", &S::distance_threshold),
                      field("winning_distance_score", &S::winning_distance_score),
                      field("winning_model_id", &S::winning_model_id)};
  }
};

struct EndOfEpochInfoObj {
  std::uint64_t last_checkpoint_id = 0;
  std::optional<std::uint64_t> epoch_end_timestamp_ms;

  static constexpr std::string_view kName = "EndOfEpochInfoObj";
  static constexpr auto fields() {
    using S = EndOfEpochInfoObj;
    using types::field;
    return std::tuple{field("last_checkpoint_id", &S::last_checkpoint_id),
                      field("epoch_end_timestamp_ms", &S::epoch_end_timestamp_ms)};
  }
};

struct EpochInfoObj {
  std::uint64_t epoch = 0;
  std::uint64_t first_checkpoint_id = 0;
  std::uint64_t epoch_start_timestamp_ms = 0;
  std::optional<EndOfEpochInfoObj> end_of_epoch_info;

  static constexpr std::string_view kName = "EpochInfoObj";
  static constexpr auto fields() {
    using S = EpochInfoObj;
    using types::field;
    return std::tuple{field("epoch", &S::epoch), field("first_checkpoint_id", &S::first_checkpoint_id),
                      field("epoch_start_timestamp_ms", &S::epoch_start_timestamp_ms),
                      field("end_of_epoch_info", &S::end_of_epoch_info)};
  }
};

struct TargetPageObj {
  std::vector<TargetObj> targets;
  std::optional<std::string> next_page_token;

  static constexpr std::string_view kName = "TargetPageObj";
  static constexpr auto fields() {
    using S = TargetPageObj;
    using types::field;
    return std::tuple{field("targets", &S::targets), field("next_page_token", &S::next_page_token)};
  }
};

struct ChallengePageObj {
  std::vector<ChallengeObj> challenges;
  std::optional<std::string> next_page_token;

  static constexpr std::string_view kName = "ChallengePageObj";
  static constexpr auto fields() {
    using S = ChallengePageObj;
    using types::field;
    return std::tuple{field("challenges", &S::challenges), field("next_page_token", &S::next_page_token)};
  }
};

struct ManifestObj {
  std::string url;
  std::string checksum;
  std::uint64_t size = 0;
  std::optional<std::string> decryption_key;

  static constexpr std::string_view kName = "ManifestObj";
  static constexpr auto fields() {
    using S = ManifestObj;
    using types::field;
    return std::tuple{field("url", &S::url), field("checksum", &S::checksum), field("size", &S::size),
                      field("decryption_key", &S::decryption_key)};
  }
};

// A target of the wire as Python shows it: ids with "0x" ensured, absent texts
// empty, absent numbers 0; fill_epoch and winning_model_owner are not carried.
TargetObj proto_target_to_obj(const rpc::Target& target);

// A challenge of the wire: ids with "0x" ensured (the challenger unchanged),
// absent texts empty, absent integers 0, absent floats None; win_reason is not
// carried.
ChallengeObj proto_challenge_to_obj(const rpc::Challenge& challenge);

// seconds * 1000 + nanos / 1,000,000 (sub-millisecond parts dropped, the
// division truncating toward zero), computed exactly and clamped to the
// unsigned 64-bit range: a time before the UNIX epoch gives 0, one beyond the
// range 18446744073709551615. Out-of-range nanos are taken as they come.
std::uint64_t timestamp_millis(const google::protobuf::Timestamp& timestamp);

// The epoch information of the wire: absent numbers 0, the start in
// milliseconds (0 when absent), the end-of-epoch record exactly when the last
// checkpoint is present (its end time None when absent). Everything else of
// the message is dropped.
EpochInfoObj proto_epoch_to_obj(const rpc::Epoch& epoch);

// Pages of targets and challenges in the node's order. The token: None when
// absent, its bytes as text when they are UTF-8, else "".
TargetPageObj proto_target_page_to_obj(const rpc::ListTargetsResponse& page);
ChallengePageObj proto_challenge_page_to_obj(const rpc::ListChallengesResponse& page);

// A revealed weights manifest: the serialised URL, the checksum and the
// decryption key as 64 lowercase hex digits each, the size.
ManifestObj manifest_to_obj(const types::ModelWeightsManifest& manifest);

// The object's own entries (data, owner, previous_transaction) followed by
// "id" ("0x" and 64 hex digits), "version" and "digest" (Base58) of its
// reference, so that the result can be handed back wherever an object
// reference is taken. Fails when the contents hold no id.
base::Result<types::Value> object_value_with_reference(const types::ObjectInner& object);

}  // namespace vorn::python
