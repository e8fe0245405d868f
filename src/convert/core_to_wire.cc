/*
 * Converts core transaction records, their kinds and argument records, user signatures, objects,
 * manifests, references and timestamps into wire messages. The three merge overloads write only
 * the fields a FieldMaskTree selects, and the whole conversions run them under the wildcard tree
 * on a fresh message. A transaction kind is dispatched with std::visit over KindWriter, which
 * fills the wire case matching the core alternative and calls back into the per-record converters
 * below (object_to_wire, object_reference_to_wire, manifest_to_wire, add_validator_to_wire and
 * others). Text forms come from the id_text, address_text and raw helpers.
 * check_transaction_for_wire is meant to run first, because the conversions themselves never fail
 * and would write the two refused inputs lossily.
 */
#include "convert/core_to_wire.h"

#include <algorithm>
#include <string>
#include <variant>

namespace vorn::convert {

namespace {

// Lets std::visit take a set of lambdas, one per variant alternative, as a single callable by
// inheriting each lambda's call operator.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide so that Overloaded{lambda, lambda} needs no template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Copies each byte unchanged into a string of the same length, with no hex or base64 encoding,
// because the wire bytes fields are strings. A 32-byte array gives a 32-char string, zero bytes
// included.
template <std::size_t N>
std::string raw(const std::array<uint8_t, N>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string raw(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "0x" and 64 lowercase hex digits: an id standing alone in a kind.
std::string id_text(const types::ObjectID& id) { return id.to_string(); }

// 64 lowercase hex digits: an address, or an id inside a reference or an object.
std::string address_text(const types::VornAddress& address) { return address.to_hex(); }

// Replaces the repeated field with one wire reference per core reference, in the same order.
void set_references(google::protobuf::RepeatedPtrField<rpc::ObjectReference>& target,
                    const std::vector<types::ObjectRef>& references) {
  // Clearing first makes a selected field replace its old elements instead of appending to them,
  // as the merges require.
  target.Clear();
  for (const auto& reference : references) *target.Add() = object_reference_to_wire(reference);
}

// Writes the tensor's values in the order to_vec returns them, replacing any previous values.
void set_floats(google::protobuf::RepeatedField<float>& target, const types::VornTensor& tensor) {
  target.Clear();
  for (float value : tensor.to_vec()) target.Add(value);
}

// Shared by RevealModel and RevealModelUpdate, whose wire messages have the same setters and whose
// argument records have the same fields, so one template serves both.
template <class Reveal, class Args>
void fill_reveal(Reveal& out, const Args& args) {
  out.set_model_id(id_text(args.model_id));
  auto* weights = out.mutable_weights_manifest();
  *weights->mutable_manifest() = manifest_to_wire(args.weights_manifest.manifest);
  // The decryption key goes out as raw bytes alongside the manifest inside the weights message.
  weights->set_decryption_key(raw(args.weights_manifest.decryption_key.bytes));
  set_floats(*out.mutable_embedding(), args.embedding);
}

// The single value of a distance score. A score of any other size has no
// wire form (check_transaction_for_wire refuses it); it is written as its
// first value, or 0 when it has none.
float distance_value(const types::VornTensor& score) {
  // For example, [0.7] gives 0.7, [0.2, 0.5] gives 0.2, and an empty score gives 0.
  const auto& values = score.to_vec();
  return values.empty() ? 0.0f : values.front();
}

// Holds a reference to the output kind message; std::visit calls the overload for the alternative
// the core kind holds, and that overload fills only its own wire case. Optional core values that
// are absent are left unset on the wire rather than written as 0.
struct KindWriter {
  rpc::TransactionKind& out;

  void operator()(const types::kind::GenesisTransaction& v) const {
    auto* m = out.mutable_genesis_transaction();
    // Genesis objects are converted whole with object_to_wire, in their core order.
    for (const auto& object : v.value.objects) *m->add_objects() = object_to_wire(object);
  }
  void operator()(const types::kind::ConsensusCommitPrologueV1& v) const {
    // sub_dag_index and both digests are never written.
    auto* m = out.mutable_consensus_commit_prologue();
    m->set_epoch(v.value.epoch);
    m->set_round(v.value.round);
    *m->mutable_commit_timestamp() = timestamp_to_wire(v.value.commit_timestamp_ms);
  }
  void operator()(const types::kind::ChangeEpoch& v) const {
    auto* m = out.mutable_change_epoch();
    m->set_epoch(v.value.epoch);
    *m->mutable_epoch_start_timestamp() = timestamp_to_wire(v.value.epoch_start_timestamp_ms);
    m->set_protocol_version(v.value.protocol_version.value);
    m->set_fees(v.value.fees);
    // The epoch randomness is written as raw bytes, not as text.
    m->set_epoch_randomness(raw(v.value.epoch_randomness));
  }
  void operator()(const types::kind::AddValidator& v) const {
    *out.mutable_add_validator() = add_validator_to_wire(v.value);
  }
  void operator()(const types::kind::RemoveValidator& v) const {
    // The validator is named by its raw public key bytes, while the report kinds below name one by
    // address text.
    out.mutable_remove_validator()->set_pubkey_bytes(raw(v.value.pubkey_bytes));
  }
  void operator()(const types::kind::ReportValidator& v) const {
    out.mutable_report_validator()->set_reportee(address_text(v.reportee));
  }
  void operator()(const types::kind::UndoReportValidator& v) const {
    out.mutable_undo_report_validator()->set_reportee(address_text(v.reportee));
  }
  void operator()(const types::kind::UpdateValidatorMetadata& v) const {
    *out.mutable_update_validator_metadata() = update_validator_metadata_to_wire(v.value);
  }
  void operator()(const types::kind::SetCommissionRate& v) const {
    out.mutable_set_commission_rate()->set_new_rate(v.new_rate);
  }
  void operator()(const types::kind::TransferCoin& v) const {
    auto* m = out.mutable_transfer_coin();
    *m->mutable_coin() = object_reference_to_wire(v.coin);
    // An absent amount leaves the wire field unset, which the wire can tell apart from an amount
    // of 0.
    if (v.amount) m->set_amount(*v.amount);
    m->set_recipient(address_text(v.recipient));
  }
  void operator()(const types::kind::PayCoins& v) const {
    auto* m = out.mutable_pay_coins();
    set_references(*m->mutable_coins(), v.coins);
    // An absent amount list and a present but empty one both add no entries, so they give the same
    // wire message.
    if (v.amounts) {
      for (uint64_t amount : *v.amounts) m->add_amounts(amount);
    }
    // Recipients are written in core order as unprefixed hex addresses.
    for (const auto& recipient : v.recipients) m->add_recipients(address_text(recipient));
  }
  void operator()(const types::kind::TransferObjects& v) const {
    auto* m = out.mutable_transfer_objects();
    set_references(*m->mutable_objects(), v.objects);
    m->set_recipient(address_text(v.recipient));
  }
  void operator()(const types::kind::AddStake& v) const {
    auto* m = out.mutable_add_stake();
    m->set_address(address_text(v.address));
    *m->mutable_coin_ref() = object_reference_to_wire(v.coin_ref);
    if (v.amount) m->set_amount(*v.amount);
  }
  void operator()(const types::kind::WithdrawStake& v) const {
    *out.mutable_withdraw_stake()->mutable_staked_vorn() = object_reference_to_wire(v.staked_vorn);
  }
  void operator()(const types::kind::CommitModel& v) const {
    auto* m = out.mutable_commit_model();
    // Model and staking pool ids stand alone in the kind, so they use the "0x"-prefixed text of
    // id_text.
    m->set_model_id(id_text(v.value.model_id));
    m->set_weights_url_commitment(raw(v.value.weights_url_commitment.bytes));
    m->set_weights_commitment(raw(v.value.weights_commitment.bytes));
    m->set_architecture_version(v.value.architecture_version);
    m->set_stake_amount(v.value.stake_amount);
    m->set_commission_rate(v.value.commission_rate);
    m->set_staking_pool_id(id_text(v.value.staking_pool_id));
  }
  void operator()(const types::kind::RevealModel& v) const { fill_reveal(*out.mutable_reveal_model(), v.value); }
  void operator()(const types::kind::CommitModelUpdate& v) const {
    auto* m = out.mutable_commit_model_update();
    m->set_model_id(id_text(v.value.model_id));
    m->set_weights_url_commitment(raw(v.value.weights_url_commitment.bytes));
    m->set_weights_commitment(raw(v.value.weights_commitment.bytes));
  }
  void operator()(const types::kind::RevealModelUpdate& v) const {
    fill_reveal(*out.mutable_reveal_model_update(), v.value);
  }
  void operator()(const types::kind::AddStakeToModel& v) const {
    auto* m = out.mutable_add_stake_to_model();
    m->set_model_id(id_text(v.model_id));
    *m->mutable_coin_ref() = object_reference_to_wire(v.coin_ref);
    if (v.amount) m->set_amount(*v.amount);
  }
  void operator()(const types::kind::SetModelCommissionRate& v) const {
    auto* m = out.mutable_set_model_commission_rate();
    m->set_model_id(id_text(v.model_id));
    m->set_new_rate(v.new_rate);
  }
  void operator()(const types::kind::DeactivateModel& v) const {
    out.mutable_deactivate_model()->set_model_id(id_text(v.model_id));
  }
  void operator()(const types::kind::ReportModel& v) const {
    out.mutable_report_model()->set_model_id(id_text(v.model_id));
  }
  void operator()(const types::kind::UndoReportModel& v) const {
    out.mutable_undo_report_model()->set_model_id(id_text(v.model_id));
  }
  void operator()(const types::kind::SubmitData& v) const {
    const auto& args = v.value;
    auto* m = out.mutable_submit_data();
    m->set_target_id(id_text(args.target_id));
    m->set_data_commitment(raw(args.data_commitment.bytes));
    *m->mutable_data_manifest()->mutable_manifest() = manifest_to_wire(args.data_manifest.manifest);
    m->set_model_id(id_text(args.model_id));
    set_floats(*m->mutable_embedding(), args.embedding);
    // Only the first value of the score is written; check_transaction_for_wire refuses a score
    // that does not hold exactly one value.
    m->set_distance_score(distance_value(args.distance_score));
    *m->mutable_bond_coin() = object_reference_to_wire(args.bond_coin);
  }
  void operator()(const types::kind::ClaimRewards& v) const {
    out.mutable_claim_rewards()->set_target_id(id_text(v.value.target_id));
  }
  void operator()(const types::kind::ReportSubmission& v) const {
    auto* m = out.mutable_report_submission();
    m->set_target_id(id_text(v.target_id));
    // The challenger is optional and is written only when present.
    if (v.challenger) m->set_challenger(address_text(*v.challenger));
  }
  void operator()(const types::kind::UndoReportSubmission& v) const {
    out.mutable_undo_report_submission()->set_target_id(id_text(v.target_id));
  }
  void operator()(const types::kind::InitiateChallenge& v) const {
    // The only challenge type; no model is named.
    auto* m = out.mutable_initiate_challenge();
    m->set_target_id(id_text(v.value.target_id));
    m->set_challenge_type("Fraud");
    *m->mutable_bond_coin() = object_reference_to_wire(v.value.bond_coin);
  }
  void operator()(const types::kind::ReportChallenge& v) const {
    out.mutable_report_challenge()->set_challenge_id(id_text(v.challenge_id));
  }
  void operator()(const types::kind::UndoReportChallenge& v) const {
    out.mutable_undo_report_challenge()->set_challenge_id(id_text(v.challenge_id));
  }
  void operator()(const types::kind::ClaimChallengeBond& v) const {
    out.mutable_claim_challenge_bond()->set_challenge_id(id_text(v.challenge_id));
  }
};

// The wire owner of a core owner; `kind` is always present.
rpc::Owner owner_to_wire(const types::Owner& owner) {
  // Every branch sets the kind; an address owner also gets its address text, a shared owner its
  // initial shared version, and an immutable owner nothing more.
  rpc::Owner out;
  std::visit(Overloaded{
                 [&](const types::owner::AddressOwner& v) {
                   out.set_kind(rpc::OWNER_KIND_ADDRESS);
                   out.set_address(address_text(v.value));
                 },
                 [&](const types::owner::Shared& v) {
                   out.set_kind(rpc::OWNER_KIND_SHARED);
                   out.set_version(v.initial_shared_version.value);
                 },
                 [&](const types::owner::Immutable&) { out.set_kind(rpc::OWNER_KIND_IMMUTABLE); },
             },
             owner.value);
  return out;
}

}  // namespace

// ---- merges -------------------------------------------------------------------

void merge(rpc::Transaction& target, const types::TransactionData& source, const FieldMaskTree& mask) {
  // Each field is written only when the mask selects it. A selected kind is converted whole, and
  // the gas payment references replace the old list through set_references.
  if (mask.contains("digest")) target.set_digest(source.digest().to_string());
  if (mask.contains("kind")) *target.mutable_kind() = transaction_kind_to_wire(source.kind());
  if (mask.contains("sender")) target.set_sender(address_text(source.sender()));
  if (mask.contains("gas_payment")) set_references(*target.mutable_gas_payment(), source.v1().gas_payment);
}

void merge(rpc::UserSignature& target, const types::GenericSignature& source, const FieldMaskTree& mask) {
  // Each branch of the visit assigns the scheme, so the initial value is only a default for the
  // variable. The scheme is written after the visit, which lets it follow the signature's
  // alternative even when the signature body itself is not selected.
  rpc::SignatureScheme scheme = rpc::SIGNATURE_SCHEME_ED25519;
  std::visit(Overloaded{
                 [&](const types::Signature& simple) {
                   if (mask.contains("simple")) *target.mutable_simple() = simple_signature_to_wire(simple);
                   scheme = rpc::SIGNATURE_SCHEME_ED25519;
                 },
                 [&](const types::MultiSig& multisig) {
                   if (mask.contains("multisig")) *target.mutable_multisig() = multisig_to_wire(multisig);
                   scheme = rpc::SIGNATURE_SCHEME_MULTISIG;
                 },
             },
             source.value);
  if (mask.contains("scheme")) target.set_scheme(scheme);
}

void merge(rpc::Object& target, const types::Object& source, const FieldMaskTree& mask) {
  const auto& data = source.data();
  // The id is the first 32 bytes of the contents. Shorter contents (refused
  // by check_transaction_for_wire) give the bytes there are, zero-filled, and
  // no contents after the id.
  types::Bytes32 id{};
  // For example, 40 bytes of contents give an id from the first 32 and contents of the last 8.
  // With 20 bytes, the id holds those 20 followed by 12 zeros and the contents are empty, because
  // begin plus 20 equals end. The id is computed before the mask checks because both "object_id"
  // and "contents" depend on id_length.
  const size_t id_length = std::min(data.contents.size(), id.size());
  std::copy_n(data.contents.begin(), id_length, id.begin());

  if (mask.contains("digest")) target.set_digest(source.digest().to_string());
  // The object id is written as 64 hex digits without the "0x" prefix, unlike the ids that stand
  // alone in a kind.
  if (mask.contains("object_id")) target.set_object_id(types::hex32(id));
  if (mask.contains("version")) target.set_version(data.version.value);
  if (mask.contains("owner")) *target.mutable_owner() = owner_to_wire(source.owner());
  if (mask.contains("previous_transaction")) target.set_previous_transaction(source.previous_transaction().to_string());
  if (mask.contains("object_type")) target.set_object_type(std::string(types::object_type_name(data.object_type)));
  if (mask.contains("contents")) {
    target.set_contents(std::string(data.contents.begin() + static_cast<std::ptrdiff_t>(id_length),
                                    data.contents.end()));
  }
}

// ---- whole conversions ------------------------------------------------------------

rpc::Transaction transaction_to_wire(const types::TransactionData& source) {
  rpc::Transaction out;
  // The wildcard tree selects every field, so all four are written.
  merge(out, source, FieldMaskTree::new_wildcard());
  return out;
}

rpc::TransactionKind transaction_kind_to_wire(const types::TransactionKind& source) {
  rpc::TransactionKind out;
  // Aggregate initialization binds KindWriter's reference to out, so the visit writes straight
  // into the returned message.
  std::visit(KindWriter{out}, source.value);
  return out;
}

rpc::UserSignature user_signature_to_wire(const types::GenericSignature& source) {
  rpc::UserSignature out;
  merge(out, source, FieldMaskTree::new_wildcard());
  return out;
}

rpc::Object object_to_wire(const types::Object& source) {
  rpc::Object out;
  merge(out, source, FieldMaskTree::new_wildcard());
  return out;
}

rpc::AddValidator add_validator_to_wire(const types::AddValidatorArgs& source) {
  // Paired by name; the proof of possession is the last wire field although
  // it is the fourth of the core record.
  rpc::AddValidator out;
  out.set_pubkey_bytes(raw(source.pubkey_bytes));
  out.set_network_pubkey_bytes(raw(source.network_pubkey_bytes));
  out.set_worker_pubkey_bytes(raw(source.worker_pubkey_bytes));
  out.set_net_address(raw(source.net_address));
  out.set_p2p_address(raw(source.p2p_address));
  out.set_primary_address(raw(source.primary_address));
  out.set_proxy_address(raw(source.proxy_address));
  out.set_proof_of_possession(raw(source.proof_of_possession));
  return out;
}

rpc::UpdateValidatorMetadata update_validator_metadata_to_wire(const types::UpdateValidatorMetadataArgs& source) {
  rpc::UpdateValidatorMetadata out;
  // Each optional metadata field is written only when present, so a field left out means that part
  // is unchanged.
  if (source.next_epoch_network_address) out.set_next_epoch_network_address(raw(*source.next_epoch_network_address));
  if (source.next_epoch_p2p_address) out.set_next_epoch_p2p_address(raw(*source.next_epoch_p2p_address));
  if (source.next_epoch_primary_address) out.set_next_epoch_primary_address(raw(*source.next_epoch_primary_address));
  if (source.next_epoch_proxy_address) out.set_next_epoch_proxy_address(raw(*source.next_epoch_proxy_address));
  if (source.next_epoch_protocol_pubkey) out.set_next_epoch_protocol_pubkey(raw(*source.next_epoch_protocol_pubkey));
  if (source.next_epoch_worker_pubkey) out.set_next_epoch_worker_pubkey(raw(*source.next_epoch_worker_pubkey));
  if (source.next_epoch_network_pubkey) out.set_next_epoch_network_pubkey(raw(*source.next_epoch_network_pubkey));
  if (source.next_epoch_proof_of_possession) {
    out.set_next_epoch_proof_of_possession(raw(*source.next_epoch_proof_of_possession));
  }
  return out;
}

rpc::Manifest manifest_to_wire(const types::Manifest& source) {
  rpc::Manifest out;
  auto* v1 = out.mutable_version();
  // The manifest URL is written as its href text.
  v1->set_url(source.url().href());
  auto* metadata = v1->mutable_metadata()->mutable_version();
  // The raw checksum bytes, not the base64url text of the canonical form.
  metadata->set_checksum(raw(source.checksum().bytes));
  metadata->set_size(source.size());
  return out;
}

rpc::SimpleSignature simple_signature_to_wire(const types::Signature& source) {
  rpc::SimpleSignature out;
  // The scheme is always Ed25519, whatever the signature's flag byte holds.
  out.set_scheme(rpc::SIGNATURE_SCHEME_ED25519);
  const auto signature = source.signature_bytes();
  const auto public_key = source.public_key_bytes();
  out.set_signature(std::string(signature.begin(), signature.end()));
  out.set_public_key(std::string(public_key.begin(), public_key.end()));
  return out;
}

rpc::MultisigAggregatedSignature multisig_to_wire(const types::MultiSig& source) {
  rpc::MultisigAggregatedSignature out;
  // Each member signature is tagged Ed25519 and written as its raw bytes, in core order, and the
  // bitmap is copied unchanged.
  for (const auto& signature : source.sigs) {
    auto* member = out.add_signatures();
    member->set_scheme(rpc::SIGNATURE_SCHEME_ED25519);
    member->set_signature(raw(signature.bytes));
  }
  out.set_bitmap(source.bitmap);
  auto* committee = out.mutable_committee();
  // Committee members follow the iteration order of pk_map, each with its weight, and the
  // threshold follows them.
  for (const auto& [public_key, weight] : source.multisig_pk.pk_map) {
    auto* member = committee->add_members();
    member->mutable_public_key()->set_scheme(rpc::SIGNATURE_SCHEME_ED25519);
    member->mutable_public_key()->set_public_key(raw(public_key.bytes));
    member->set_weight(weight);
  }
  committee->set_threshold(source.multisig_pk.threshold);
  return out;
}

rpc::ObjectReference object_reference_to_wire(const types::ObjectRef& source) {
  rpc::ObjectReference out;
  out.set_object_id(source.object_id.to_hex());
  out.set_version(source.version.value);
  out.set_digest(source.digest.to_string());
  return out;
}

google::protobuf::Timestamp timestamp_to_wire(std::uint64_t milliseconds) {
  google::protobuf::Timestamp out;
  // Seconds always fit int64, because the largest uint64 divided by 1000 is below the int64 limit,
  // and nanos are at most 999,000,000, which fits int32. For example, 1,234,567 ms gives 1234
  // seconds and 567,000,000 nanos.
  out.set_seconds(static_cast<int64_t>(milliseconds / 1000));
  out.set_nanos(static_cast<int32_t>((milliseconds % 1000) * 1000000));
  return out;
}

// ---- before conversion ----------------------------------------------------------

base::Status<> check_transaction_for_wire(const types::TransactionData& source) {
  // Only SubmitData and GenesisTransaction are inspected; every other kind passes unchecked.
  const auto& kind = source.kind().value;
  if (const auto* submit = std::get_if<types::kind::SubmitData>(&kind)) {
    // The check is on the count of values, so a score holding exactly one value passes whatever
    // its shape.
    if (submit->value.distance_score.to_vec().size() != 1) {
      return base::fail(std::string(kDistanceScoreNotOneValue));
    }
  }
  if (const auto* genesis = std::get_if<types::kind::GenesisTransaction>(&kind)) {
    for (const auto& object : genesis->value.objects) {
      // The first genesis object whose id cannot be read ends the check with that object's id
      // error, and later objects are not looked at.
      VORN_CHECK(object.id());
    }
  }
  return base::ok_unit;
}

}  // namespace vorn::convert
