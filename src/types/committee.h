// The validator committee of an epoch and the network details of its members.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "types/authority_keys.h"
#include "types/bls_keys.h"
#include "types/codec.h"
#include "types/identifiers.h"
#include "types/multiaddr.h"

namespace vorn::types {

// One committee member's stake and network details.
struct Authority {
  uint64_t stake = 0;
  Multiaddr address;
  std::string hostname;
  ProtocolPublicKey protocol_key;
  NetworkPublicKey network_key;
  BlsPublicKey authority_key;

  static constexpr std::string_view kName = "Authority";
  static constexpr auto fields() {
    return std::tuple{field("stake", &Authority::stake),
                      field("address", &Authority::address),
                      field("hostname", &Authority::hostname),
                      field("protocol_key", &Authority::protocol_key),
                      field("network_key", &Authority::network_key),
                      field("authority_key", &Authority::authority_key)};
  }
};

// Validators of one epoch with their voting power. Only `Committee::create` builds
// one, so every committee has members, a non-zero power, powers that add up to
// exactly kTotalVotingPower, and names that are BLS12-381 public keys.
class Committee {
 public:
  static constexpr uint64_t kTotalVotingPower = 10000;
  using VotingRights = std::vector<std::pair<AuthorityPublicKeyBytes, uint64_t>>;

  // The committee of `epoch`; refuses (without building anything) an empty member
  // list, all-zero powers, a total other than 10000 and a name that is not a key.
  static Result<Committee> create(uint64_t epoch, const std::map<AuthorityPublicKeyBytes, uint64_t>& voting_rights,
                                  std::map<AuthorityPublicKeyBytes, Authority> authorities);

  uint64_t epoch() const { return epoch_; }
  // Sorted by name bytes, ascending.
  const VotingRights& voting_rights() const { return voting_rights_; }
  const std::map<AuthorityPublicKeyBytes, BlsPublicKey>& expanded_keys() const { return expanded_keys_; }
  // Position of each member in `voting_rights`.
  const std::map<AuthorityPublicKeyBytes, uint64_t>& index_map() const { return index_map_; }
  const std::map<AuthorityPublicKeyBytes, Authority>& authorities() const { return authorities_; }

  static constexpr std::string_view kName = "Committee";
  static constexpr auto fields() {
    return std::tuple{field("epoch", &Committee::epoch_), field("voting_rights", &Committee::voting_rights_),
                      field("expanded_keys", &Committee::expanded_keys_), field("index_map", &Committee::index_map_),
                      field("authorities", &Committee::authorities_)};
  }

 private:
  Committee() = default;

  uint64_t epoch_ = 0;
  VotingRights voting_rights_;
  std::map<AuthorityPublicKeyBytes, BlsPublicKey> expanded_keys_;
  std::map<AuthorityPublicKeyBytes, uint64_t> index_map_;
  std::map<AuthorityPublicKeyBytes, Authority> authorities_;
};

}  // namespace vorn::types
