// Field operations of the record-to-dictionary writer: one constructor of the readable
// value tree per field type that needs a text form of its own. Each adds exactly one
// entry to an open mapping (or returns one new value), with the same forms that the
// records' own readable writers produce.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "types/authority_keys.h"
#include "types/bls_keys.h"
#include "types/checkpoint.h"
#include "types/committee.h"
#include "types/effects.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/system_state.h"
#include "types/value.h"
#include "types/vorn_error.h"

namespace vorn::types {

// ---- entries of a record's mapping -----------------------------------------

// Base58 text of the digest.
void write_digest_field(Map& map, std::string key, const Bytes32& digest);
template <class Tag>
void write_digest_field(Map& map, std::string key, const DigestOf<Tag>& digest) {
  write_digest_field(map, std::move(key), digest.bytes);
}
// 64 lowercase hex digits, no "0x".
void write_address_field(Map& map, std::string key, const VornAddress& address);
// base64url without padding, 43 characters.
void write_checksum_field(Map& map, std::string key, const Checksum& checksum);
// "SystemState", "Coin", "StakedVorn", "Target" or "Challenge".
void write_object_type_field(Map& map, std::string key, ObjectType type);
// Standard Base64 of the 48 signature bytes.
void write_aggregate_signature_field(Map& map, std::string key, const std::array<uint8_t, 48>& signature);
// {"base_fee", "operation_fee", "value_fee", "total_fee"} → integers.
void write_transaction_fee_field(Map& map, std::string key, const TransactionFee& fee);
// "None", "Created" or "Deleted".
void write_id_operation_field(Map& map, std::string key, ChangeIdOperation op);
// "NotExist", or {"Exist": ((version, digest), owner)}.
void write_input_state_field(Map& map, std::string key, const ChangeInputState& state);
// "NotExist", or {"ObjectWrite": (digest, owner)}.
void write_output_state_field(Map& map, std::string key, const ChangeOutputState& state);
// Standard Base64 of the 32 key bytes; None when absent.
void write_network_key_field(Map& map, std::string key, const NetworkPublicKey& network_key);
void write_optional_network_key_field(Map& map, std::string key, const std::optional<NetworkPublicKey>& network_key);
// Standard Base64 of the 96 compressed bytes.
void write_bls_key_field(Map& map, std::string key, const BlsPublicKey& bls_key);
// The metadata's proofs of possession and next protocol key under their own keys.
void write_proof_of_possession_field(Map& map, const ValidatorMetadata& metadata);
void write_next_epoch_proof_of_possession_field(Map& map, const ValidatorMetadata& metadata);
void write_next_epoch_protocol_pubkey_field(Map& map, const ValidatorMetadata& metadata);
// Committee collections, keyed by the Base64 text of each member's name.
void write_voting_rights_field(Map& map, std::string key, const Committee::VotingRights& voting_rights);
void write_expanded_keys_field(Map& map, std::string key,
                               const std::map<AuthorityPublicKeyBytes, BlsPublicKey>& expanded_keys);
void write_index_map_field(Map& map, std::string key, const std::map<AuthorityPublicKeyBytes, uint64_t>& index_map);
void write_authorities_field(Map& map, std::string key, const std::map<AuthorityPublicKeyBytes, Authority>& authorities);
// The ten-key summary mapping.
void write_checkpoint_summary_field(Map& map, std::string key, const CheckpointSummary& summary);

// ---- entries of a struct variant's mapping ---------------------------------

void write_address_variant_field(Map& map, std::string key, const VornAddress& address);
void write_optional_address_variant_field(Map& map, std::string key, const std::optional<VornAddress>& address);
void write_object_type_variant_field(Map& map, std::string key, ObjectType type);
void write_digest_variant_field(Map& map, std::string key, const Bytes32& digest);
void write_authority_key_variant_field(Map& map, std::string key, const AuthorityPublicKeyBytes& name);
// [(name as Base64, the nested error's readable form)].
void write_authority_errors_variant_field(Map& map, std::string key, const ledger_error::AuthorityErrors& errors);
// {digest as Base58: ([names as Base64], stake)}.
void write_effects_map_variant_field(Map& map, std::string key, const ledger_error::EffectsMap& effects_map);

// ---- whole values ------------------------------------------------------------

// {variant name: 64 lowercase hex digits}.
Value write_address_variant(std::string_view variant_name, const VornAddress& address);
// {variant name: Base58 text}.
Value write_digest_newtype_variant(std::string_view variant_name, const Bytes32& digest);
// {variant name: 64 lowercase hex digits}.
Value write_peer_id_newtype_variant(std::string_view variant_name, const PeerId& peer_id);

}  // namespace vorn::types
