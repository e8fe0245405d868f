/*
 * Builds a committee only after its voting powers pass each check and every name parses as a
 * BLS12-381 key, recording each member's expanded key and position.
 */
#include "types/committee.h"

#include <algorithm>

namespace vorn::types {

Result<Committee> Committee::create(uint64_t epoch, const std::map<AuthorityPublicKeyBytes, uint64_t>& voting_rights,
                                    std::map<AuthorityPublicKeyBytes, Authority> authorities) {
  Committee c;
  c.epoch_ = epoch;
  // The map's ascending key order fixes each member's index, which is later stored in index_map_.
  c.voting_rights_.assign(voting_rights.begin(), voting_rights.end());  // in name order, as the map holds them
  if (c.voting_rights_.empty()) return base::fail("committee has no members");
  // Checked before the total so that all-zero powers get their own message.
  if (std::all_of(c.voting_rights_.begin(), c.voting_rights_.end(), [](const auto& e) { return e.second == 0; })) {
    return base::fail("committee voting powers are all zero");
  }
  // Summed in 128 bits so that large powers cannot wrap around to the expected total.
  unsigned __int128 total = 0;
  for (const auto& [name, power] : c.voting_rights_) total += power;
  if (total != kTotalVotingPower) {
    return base::fail("committee voting powers do not add up to " + std::to_string(kTotalVotingPower));
  }
  // The first unparsable name returns an error and the partly filled committee is dropped.
  for (size_t i = 0; i < c.voting_rights_.size(); ++i) {
    const auto& name = c.voting_rights_[i].first;
    auto key = BlsPublicKey::from_bytes(name.bytes);
    if (!key.ok()) return base::fail("committee member name is not a BLS12-381 public key: " + base64_text(name.bytes));
    c.expanded_keys_.emplace(name, *key);
    c.index_map_.emplace(name, i);
  }
  c.authorities_ = std::move(authorities);
  return c;
}

}  // namespace vorn::types
