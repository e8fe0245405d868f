// Wire system-state pieces to core records: parameters, validators with their keys and
// addresses, staking pools, the emission pool, the target state and report records.
// Each conversion returns the whole record or the first failure as one plain text
// ("Missing total_stake", "Invalid VornAddress", "Invalid net_address: {}"); fields are
// examined in a fixed order and maps in ascending key order, key before value.
#pragma once

#include <map>
#include <set>
#include <string>

#include <google/protobuf/map.h>

#include "base/result.h"
#include "types/system_state.h"
#include "vorn/rpc/staking.pb.h"
#include "vorn/rpc/system_state.pb.h"
#include "vorn/rpc/validator.pb.h"

namespace vorn::convert {

base::Result<types::SystemParameters> system_parameters_from_wire(const rpc::SystemParameters& wire);
base::Result<types::ValidatorSet> validator_set_from_wire(const rpc::ValidatorSet& wire);
base::Result<types::Validator> validator_from_wire(const rpc::Validator& wire);
base::Result<types::StakingPool> staking_pool_from_wire(const rpc::StakingPool& wire);
base::Result<types::PoolTokenExchangeRate> exchange_rate_from_wire(const rpc::PoolTokenExchangeRate& wire);
base::Result<types::EmissionPool> emission_pool_from_wire(const rpc::EmissionPool& wire);
base::Result<types::TargetState> target_state_from_wire(const rpc::TargetState& wire);

// Reported address text → reporters, into reported address → set of reporters. Where two
// texts name one address, the entry later in key order wins; an empty reporter list keeps
// its entry with an empty set.
base::Result<std::map<types::VornAddress, std::set<types::VornAddress>>> report_records_from_wire(
    const google::protobuf::Map<std::string, rpc::ReporterSet>& wire);

}  // namespace vorn::convert
