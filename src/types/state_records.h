// Targets, challenges and epochs as the full node's state service reports
// them: plain records of the fields the client reads, with the readable form
// their fields give. Ids carry "0x"; 32-bit floats of the wire are held
// widened to binary64, which is what a Python float holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "types/codec.h"

namespace vorn::types {

// One target as the state service reports it; the four optional members may hold no value.
struct TargetInfo {
  std::string id;
  std::string status;
  // Each element is a wire f32 widened to double, which is exact, so no rounding is added.
  std::vector<double> embedding;
  std::vector<std::string> model_ids;
  // Widened from f32 like the embedding, and always present here, with 0.0 by default.
  double distance_threshold = 0.0;
  std::uint64_t reward_pool = 0;
  std::uint64_t generation_epoch = 0;
  std::uint64_t bond_amount = 0;
  std::optional<std::string> submitter;
  std::optional<std::string> winning_model_id;

  static constexpr std::string_view kName = "TargetInfo";
  // The tuple names all ten members once each, in declaration order.
  static constexpr auto fields() {
    using S = TargetInfo;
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

// One challenge. Unlike TargetInfo, its verdict, threshold, winning score and winning model are
// all optional.
struct ChallengeInfo {
  std::string id;
  std::string target_id;
  std::string challenger;
  std::uint64_t challenger_bond = 0;
  std::uint64_t challenge_epoch = 0;
  std::string status;
  std::optional<std::string> verdict;
  // Optional here, while TargetInfo's threshold always holds a value.
  std::optional<double> distance_threshold;
  std::optional<double> winning_distance_score;
  std::optional<std::string> winning_model_id;

  static constexpr std::string_view kName = "ChallengeInfo";
  // All ten members, in declaration order.
  static constexpr auto fields() {
    using S = ChallengeInfo;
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

// The last checkpoint id is always set; the end timestamp may be absent.
struct EndOfEpochInfo {
  std::uint64_t last_checkpoint_id = 0;
  std::optional<std::uint64_t> epoch_end_timestamp_ms;

  static constexpr std::string_view kName = "EndOfEpochInfo";
  static constexpr auto fields() {
    using S = EndOfEpochInfo;
    return std::tuple{field("last_checkpoint_id", &S::last_checkpoint_id),
                      field("epoch_end_timestamp_ms", &S::epoch_end_timestamp_ms)};
  }
};

struct EpochInfo {
  std::uint64_t epoch = 0;
  std::uint64_t first_checkpoint_id = 0;
  std::uint64_t epoch_start_timestamp_ms = 0;
  // When this is absent, the record carries no last checkpoint id and no end timestamp.
  std::optional<EndOfEpochInfo> end_of_epoch_info;

  static constexpr std::string_view kName = "EpochInfo";
  static constexpr auto fields() {
    using S = EpochInfo;
    return std::tuple{field("epoch", &S::epoch), field("first_checkpoint_id", &S::first_checkpoint_id),
                      field("epoch_start_timestamp_ms", &S::epoch_start_timestamp_ms),
                      field("end_of_epoch_info", &S::end_of_epoch_info)};
  }
};

// One page of a listing, in the node's order, with the page's token.
struct TargetPage {
  // Kept in the order the node sent them; this record does not sort them.
  std::vector<TargetInfo> targets;
  // Held exactly as the node gave it; nothing here builds or checks the token.
  std::optional<std::string> next_page_token;

  static constexpr std::string_view kName = "TargetPage";
  static constexpr auto fields() {
    using S = TargetPage;
    return std::tuple{field("targets", &S::targets), field("next_page_token", &S::next_page_token)};
  }
};

// Has the same shape as TargetPage, holding challenges instead of targets.
struct ChallengePage {
  std::vector<ChallengeInfo> challenges;
  std::optional<std::string> next_page_token;

  static constexpr std::string_view kName = "ChallengePage";
  static constexpr auto fields() {
    using S = ChallengePage;
    return std::tuple{field("challenges", &S::challenges), field("next_page_token", &S::next_page_token)};
  }
};

}  // namespace vorn::types
