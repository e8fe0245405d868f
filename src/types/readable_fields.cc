/*
 * Each function turns one field value into its readable form and adds it to a Map under the given
 * key, or wraps it as a one-entry Value named after a variant. Most defer to the field type's own
 * readable codec. The digest writers build Base58 text through base58_32, and the signature writer
 * builds Base64 text through base64_text. Record and variant field writers share bodies for the
 * same types, so an address or digest reads alike in both.
 */
#include "types/readable_fields.h"

namespace vorn::types {

// Takes raw bytes, so typed digests reach it through the header's template, which passes
// digest.bytes.
void write_digest_field(Map& map, std::string key, const Bytes32& digest) {
  map.add(std::move(key), Value(base58_32(digest)));
}
// The text comes from VornAddress's own codec, so it matches how addresses render as whole values.
void write_address_field(Map& map, std::string key, const VornAddress& address) {
  map.add(std::move(key), readable(address));
}
void write_checksum_field(Map& map, std::string key, const Checksum& checksum) {
  map.add(std::move(key), readable(checksum));
}
// This goes through Codec<ObjectType>::readable, which looks up object_type_name, so Coin becomes
// "Coin".
void write_object_type_field(Map& map, std::string key, ObjectType type) { map.add(std::move(key), readable(type)); }
void write_aggregate_signature_field(Map& map, std::string key, const std::array<uint8_t, 48>& signature) {
  // The signature has a fixed 48 bytes and gets Base64 text directly rather than a codec form.
  map.add(std::move(key), Value(base64_text(signature)));
}
void write_transaction_fee_field(Map& map, std::string key, const TransactionFee& fee) {
  map.add(std::move(key), readable(fee));
}
void write_id_operation_field(Map& map, std::string key, ChangeIdOperation op) {
  map.add(std::move(key), readable(op));
}
void write_input_state_field(Map& map, std::string key, const ChangeInputState& state) {
  map.add(std::move(key), readable(state));
}
void write_output_state_field(Map& map, std::string key, const ChangeOutputState& state) {
  map.add(std::move(key), readable(state));
}
void write_network_key_field(Map& map, std::string key, const NetworkPublicKey& network_key) {
  map.add(std::move(key), readable(network_key));
}
void write_optional_network_key_field(Map& map, std::string key, const std::optional<NetworkPublicKey>& network_key) {
  // Absence is rendered by the optional codec, not decided here.
  map.add(std::move(key), readable(network_key));
}
void write_bls_key_field(Map& map, std::string key, const BlsPublicKey& bls_key) {
  map.add(std::move(key), readable(bls_key));
}
// The three metadata writers use fixed keys and each picks one member of the metadata.
void write_proof_of_possession_field(Map& map, const ValidatorMetadata& metadata) {
  map.add("proof_of_possession", readable(metadata.proof_of_possession));
}
void write_next_epoch_proof_of_possession_field(Map& map, const ValidatorMetadata& metadata) {
  map.add("next_epoch_proof_of_possession", readable(metadata.next_epoch_proof_of_possession));
}
void write_next_epoch_protocol_pubkey_field(Map& map, const ValidatorMetadata& metadata) {
  map.add("next_epoch_protocol_pubkey", readable(metadata.next_epoch_protocol_pubkey));
}
void write_voting_rights_field(Map& map, std::string key, const Committee::VotingRights& voting_rights) {
  map.add(std::move(key), readable(voting_rights));
}
void write_expanded_keys_field(Map& map, std::string key,
                               const std::map<AuthorityPublicKeyBytes, BlsPublicKey>& expanded_keys) {
  map.add(std::move(key), readable(expanded_keys));
}
void write_index_map_field(Map& map, std::string key, const std::map<AuthorityPublicKeyBytes, uint64_t>& index_map) {
  map.add(std::move(key), readable(index_map));
}
void write_authorities_field(Map& map, std::string key,
                             const std::map<AuthorityPublicKeyBytes, Authority>& authorities) {
  map.add(std::move(key), readable(authorities));
}
void write_checkpoint_summary_field(Map& map, std::string key, const CheckpointSummary& summary) {
  map.add(std::move(key), readable(summary));
}

// This body is identical to write_address_field, so record and variant entries for an address
// match.
void write_address_variant_field(Map& map, std::string key, const VornAddress& address) {
  map.add(std::move(key), readable(address));
}
void write_optional_address_variant_field(Map& map, std::string key, const std::optional<VornAddress>& address) {
  map.add(std::move(key), readable(address));
}
void write_object_type_variant_field(Map& map, std::string key, ObjectType type) {
  map.add(std::move(key), readable(type));
}
void write_digest_variant_field(Map& map, std::string key, const Bytes32& digest) {
  // This body is identical to write_digest_field but has no typed-digest overload, so callers pass
  // the raw bytes.
  map.add(std::move(key), Value(base58_32(digest)));
}
void write_authority_key_variant_field(Map& map, std::string key, const AuthorityPublicKeyBytes& name) {
  map.add(std::move(key), readable(name));
}
void write_authority_errors_variant_field(Map& map, std::string key, const ledger_error::AuthorityErrors& errors) {
  map.add(std::move(key), readable(errors));
}
void write_effects_map_variant_field(Map& map, std::string key, const ledger_error::EffectsMap& effects_map) {
  map.add(std::move(key), readable(effects_map));
}

Value write_address_variant(std::string_view variant_name, const VornAddress& address) {
  // Value::single makes a one-entry mapping from a copy of the variant name to the address's
  // readable form.
  return Value::single(std::string(variant_name), readable(address));
}
Value write_digest_newtype_variant(std::string_view variant_name, const Bytes32& digest) {
  // The Base58 text here is the same as the digest field writers produce.
  return Value::single(std::string(variant_name), Value(base58_32(digest)));
}
Value write_peer_id_newtype_variant(std::string_view variant_name, const PeerId& peer_id) {
  // The peer id's text comes from its own codec.
  return Value::single(std::string(variant_name), readable(peer_id));
}

}  // namespace vorn::types
