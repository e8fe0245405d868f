// Targets, challenges, epochs and their pages, wire to core. These readings
// never fail: absent texts read as empty, absent numbers as 0, and the
// optional fields of the records stay empty.
#pragma once

#include <string>
#include <string_view>

#include "types/state_records.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/system_state.pb.h"
#include "vorn/rpc/target.pb.h"

namespace vorn::convert {

// The text with "0x" in front unless it already begins with "0x" (lower-case
// x): "abc" -> "0xabc", "0Xab" -> "0x0Xab", "" -> "0x".
std::string with_hex_prefix(std::string_view text);

// Ids with "0x" ensured; fill_epoch and winning_model_owner are not carried.
types::TargetInfo target_from_wire(const rpc::Target& target);

// Ids with "0x" ensured (the challenger unchanged), absent floats None;
// win_reason is not carried.
types::ChallengeInfo challenge_from_wire(const rpc::Challenge& challenge);

// The start in milliseconds (0 when absent), the end-of-epoch record exactly
// when the last checkpoint is present (its end time None when absent); times
// read with clamped_timestamp_from_wire. Everything else of the message is
// dropped.
types::EpochInfo epoch_from_wire(const rpc::Epoch& epoch);

// The token: None when absent, its bytes as text when they are UTF-8, else "".
types::TargetPage target_page_from_wire(const rpc::ListTargetsResponse& page);
types::ChallengePage challenge_page_from_wire(const rpc::ListChallengesResponse& page);

}  // namespace vorn::convert
