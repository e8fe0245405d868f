/*
 * Converts transaction effects in two passes: wire messages into the client_side records, checking
 * every required field, and then those records into version 1 core effects. In the wire pass,
 * effects_from_wire calls the status, fee, changed-object and unchanged-shared-object readers in
 * turn. It stops at the first problem and returns a TryFromProtoError naming the field, never a
 * partly filled record. The core pass only reshapes records that are already checked: it wraps raw
 * versions in types::Version and maps each variant alternative to its core counterpart.
 */
#include "convert/effects.h"

#include <utility>

#include "convert/wire_text.h"

namespace vorn::convert {

namespace {

using Changed = client_side::ChangedObject;
using Unchanged = client_side::UnchangedSharedObject;

// Absent gives a missing "object_id" error; text that parse_wire_address rejects gives an invalid
// "object_id" error carrying the parser's error as its source.
base::Result<types::ObjectID, TryFromProtoError> required_object_id(bool present, const std::string& text) {
  if (!present) return base::fail(TryFromProtoError::missing("object_id"));
  auto id = parse_wire_address(text);
  if (!id.ok()) return base::fail(TryFromProtoError::invalid("object_id", id.error()));
  return types::ObjectID{*id};
}

// Takes two names because callers report absence and bad text differently, e.g. a missing input
// digest is reported as "digest" but an unparsable one as "input_digest".
template <class Digest>
base::Result<Digest, TryFromProtoError> digest_field(bool present, const std::string& text,
                                                     std::string_view missing_name, std::string_view invalid_name) {
  if (!present) return base::fail(TryFromProtoError::missing(missing_name));
  auto digest = parse_wire_digest(text);
  if (!digest.ok()) return base::fail(TryFromProtoError::invalid(invalid_name, digest.error()));
  return Digest{*digest};
}

// Only presence is checked here; any error from owner_from_wire is passed back unchanged.
base::Result<client_side::Owner, TryFromProtoError> owner_field(bool present, const rpc::Owner& owner) {
  if (!present) return base::fail(TryFromProtoError::missing("owner"));
  return owner_from_wire(owner);
}

}  // namespace

// Presence is checked in field order, so when several fees are absent the error names the first
// one; the four values are copied as they are.
base::Result<client_side::TransactionFee, TryFromProtoError> fee_from_wire(const rpc::TransactionFee& wire) {
  if (!wire.has_base_fee()) return base::fail(TryFromProtoError::missing("base_fee"));
  if (!wire.has_operation_fee()) return base::fail(TryFromProtoError::missing("operation_fee"));
  if (!wire.has_value_fee()) return base::fail(TryFromProtoError::missing("value_fee"));
  if (!wire.has_total_fee()) return base::fail(TryFromProtoError::missing("total_fee"));
  return client_side::TransactionFee{wire.base_fee(), wire.operation_fee(), wire.value_fee(), wire.total_fee()};
}

base::Result<client_side::ExecutionStatus, TryFromProtoError> execution_status_from_wire(
    const rpc::ExecutionStatus& wire) {
  if (!wire.has_success()) return base::fail(TryFromProtoError::missing("success"));
  // success and error must agree: true with an error, or false without one, is rejected as invalid
  // rather than resolved in favour of either field.
  if (wire.success()) {
    if (wire.has_error()) {
      return base::fail(TryFromProtoError::invalid("ExecutionStatus", "error present when success is true"));
    }
    return client_side::ExecutionStatus{client_side::ExecutionStatus::Success{}};
  }
  if (!wire.has_error()) {
    return base::fail(TryFromProtoError::invalid("ExecutionStatus", "error missing when success is false"));
  }
  // A failure inside the execution error reader is returned unchanged, so its field name comes
  // from that reader, not from "status".
  VORN_TRY(auto error, execution_error_from_wire(wire.error()));
  return client_side::ExecutionStatus{client_side::ExecutionStatus::Failure{std::move(error)}};
}

base::Result<client_side::ChangedObject, TryFromProtoError> changed_object_from_wire(const rpc::ChangedObject& wire) {
  Changed out;
  // The id is read before any state, so an object with both a bad id and a bad state reports the
  // id.
  VORN_TRY(out.object_id, required_object_id(wire.has_object_id(), wire.object_id()));

  // An absent input_state is read as enum value 0 and goes through the same switch as an explicit
  // 0; any number not matched below is rejected, never defaulted.
  switch (wire.has_input_state() ? static_cast<int>(wire.input_state()) : 0) {
    // NotExist carries nothing, so input_version, input_digest or input_owner sent with it are
    // ignored.
    case rpc::INPUT_OBJECT_STATE_DOES_NOT_EXIST: out.input_state = Changed::NotExist{}; break;
    case rpc::INPUT_OBJECT_STATE_EXISTS: {
      Changed::Exist exist;
      // version has no parse step; only its presence is checked, before digest and owner.
      if (!wire.has_input_version()) return base::fail(TryFromProtoError::missing("version"));
      exist.version = wire.input_version();
      VORN_TRY(exist.digest, digest_field<types::ObjectDigest>(wire.has_input_digest(), wire.input_digest(), "digest",
                                                               "input_digest"));
      VORN_TRY(exist.owner, owner_field(wire.has_input_owner(), wire.input_owner()));
      out.input_state = std::move(exist);
      break;
    }
    default: return base::fail(TryFromProtoError::invalid("input_state", "unknown InputObjectState"));
  }

  // Same scheme as the input: an absent output_state counts as 0, and output_digest or
  // output_owner sent beside DOES_NOT_EXIST are ignored.
  switch (wire.has_output_state() ? static_cast<int>(wire.output_state()) : 0) {
    case rpc::OUTPUT_OBJECT_STATE_DOES_NOT_EXIST: out.output_state = Changed::NotExist{}; break;
    case rpc::OUTPUT_OBJECT_STATE_OBJECT_WRITE: {
      Changed::ObjectWrite write;
      VORN_TRY(write.digest, digest_field<types::ObjectDigest>(wire.has_output_digest(), wire.output_digest(),
                                                               "digest", "output_digest"));
      VORN_TRY(write.owner, owner_field(wire.has_output_owner(), wire.output_owner()));
      out.output_state = std::move(write);
      break;
    }
    default: return base::fail(TryFromProtoError::invalid("output_state", "unknown OutputObjectState"));
  }

  // An absent id_operation also counts as 0; any unmatched number is an invalid "id_operation".
  switch (wire.has_id_operation() ? static_cast<int>(wire.id_operation()) : 0) {
    case rpc::ID_OPERATION_NONE: out.id_operation = Changed::IdOperation::None; break;
    case rpc::ID_OPERATION_CREATED: out.id_operation = Changed::IdOperation::Created; break;
    case rpc::ID_OPERATION_DELETED: out.id_operation = Changed::IdOperation::Deleted; break;
    default: return base::fail(TryFromProtoError::invalid("id_operation", "unknown IdOperation"));
  }
  return out;
}

base::Result<client_side::UnchangedSharedObject, TryFromProtoError> unchanged_shared_object_from_wire(
    const rpc::UnchangedSharedObject& wire) {
  Unchanged out;
  VORN_TRY(out.object_id, required_object_id(wire.has_object_id(), wire.object_id()));
  // The kind is range-checked before version is read, so a bad kind is reported even when version
  // is also missing.
  const int kind = wire.has_kind() ? static_cast<int>(wire.kind()) : 0;
  if (kind < rpc::UNCHANGED_SHARED_OBJECT_KIND_READ_ONLY_ROOT || kind > rpc::CANCELED) {
    return base::fail(TryFromProtoError::invalid("kind", "unknown InputKind"));
  }
  if (!wire.has_version()) return base::fail(TryFromProtoError::missing("version"));
  const uint64_t version = wire.version();
  switch (kind) {
    case rpc::UNCHANGED_SHARED_OBJECT_KIND_READ_ONLY_ROOT: {
      // Only a read-only root needs a digest; both the missing and the invalid case use the name
      // "digest".
      VORN_TRY(auto digest,
               digest_field<types::ObjectDigest>(wire.has_digest(), wire.digest(), "digest", "digest"));
      out.kind = Unchanged::ReadOnlyRoot{version, digest};
      break;
    }
    case rpc::UNCHANGED_SHARED_OBJECT_KIND_MUTATE_DELETED: out.kind = Unchanged::MutateDeleted{version}; break;
    case rpc::UNCHANGED_SHARED_OBJECT_KIND_READ_DELETED: out.kind = Unchanged::ReadDeleted{version}; break;
    // Every in-range kind other than the three named ones lands here as Cancelled, so unknown
    // numbers must already have been excluded by the range check above.
    default: out.kind = Unchanged::Cancelled{version}; break;
  }
  return out;
}

base::Result<client_side::TransactionEffects, TryFromProtoError> effects_from_wire(
    const rpc::TransactionEffects& wire) {
  client_side::TransactionEffects out;
  // status is checked for presence here and for the success/error agreement inside
  // execution_status_from_wire.
  if (!wire.has_status()) return base::fail(TryFromProtoError::missing("status"));
  VORN_TRY(out.status, execution_status_from_wire(wire.status()));
  if (!wire.has_epoch()) return base::fail(TryFromProtoError::missing("epoch"));
  out.epoch = wire.epoch();
  if (!wire.has_fee()) return base::fail(TryFromProtoError::missing("fee"));
  VORN_TRY(out.fee, fee_from_wire(wire.fee()));
  VORN_TRY(out.transaction_digest,
           digest_field<types::TransactionDigest>(wire.has_transaction_digest(), wire.transaction_digest(),
                                                  "transaction_digest", "transaction_digest"));
  // Reserving from the wire count avoids reallocation; a single bad dependency aborts the whole
  // conversion.
  out.dependencies.reserve(static_cast<size_t>(wire.dependencies_size()));
  for (const auto& text : wire.dependencies()) {
    // Repeated text has no presence flag, so an empty list is accepted; a bad entry gives an
    // invalid "dependencies" error with the parser's error as source.
    auto digest = parse_wire_digest(text);
    if (!digest.ok()) return base::fail(TryFromProtoError::invalid("dependencies", digest.error()));
    out.dependencies.push_back(types::TransactionDigest{*digest});
  }
  if (!wire.has_lamport_version()) return base::fail(TryFromProtoError::missing("lamport_version"));
  out.lamport_version = wire.lamport_version();
  out.changed_objects.reserve(static_cast<size_t>(wire.changed_objects_size()));
  for (const auto& changed : wire.changed_objects()) {
    // The first changed object that fails decides the returned error; earlier converted objects
    // are discarded with out.
    VORN_TRY(auto object, changed_object_from_wire(changed));
    out.changed_objects.push_back(std::move(object));
  }
  out.unchanged_shared_objects.reserve(static_cast<size_t>(wire.unchanged_shared_objects_size()));
  for (const auto& unchanged : wire.unchanged_shared_objects()) {
    VORN_TRY(auto object, unchanged_shared_object_from_wire(unchanged));
    out.unchanged_shared_objects.push_back(std::move(object));
  }
  // Stays empty when absent; its value is not compared with the number of changed objects.
  if (wire.has_gas_object_index()) out.gas_object_index = wire.gas_object_index();
  return out;
}

// ---- to core ------------------------------------------------------------------------------

types::ExecutionStatus execution_status_to_core(client_side::ExecutionStatus status) {
  // status is taken by value so the failure's error can be moved into the core conversion.
  if (auto* failure = std::get_if<client_side::ExecutionStatus::Failure>(&status.value)) {
    return types::ExecutionStatus::failure(execution_failure_to_core(std::move(failure->error)));
  }
  return types::ExecutionStatus::success();
}

namespace {

// Each variant has two alternatives, so anything not Exist or ObjectWrite is NotExist. Example:
// input Exist{7, d, o} becomes input::Exist{{Version{7}, d}, owner_to_core(o)}.
types::EffectsObjectChange change_to_core(const Changed& changed) {
  namespace input = types::change_input_state;
  namespace output = types::change_output_state;
  types::EffectsObjectChange out;
  if (const auto* exist = std::get_if<Changed::Exist>(&changed.input_state)) {
    out.input_state.value = input::Exist{{types::Version{exist->version}, exist->digest}, owner_to_core(exist->owner)};
  } else {
    out.input_state.value = input::NotExist{};
  }
  if (const auto* write = std::get_if<Changed::ObjectWrite>(&changed.output_state)) {
    out.output_state.value = output::ObjectWrite{write->digest, owner_to_core(write->owner)};
  } else {
    out.output_state.value = output::NotExist{};
  }
  switch (changed.id_operation) {
    case Changed::IdOperation::None: out.id_operation = types::ChangeIdOperation::None; break;
    case Changed::IdOperation::Created: out.id_operation = types::ChangeIdOperation::Created; break;
    case Changed::IdOperation::Deleted: out.id_operation = types::ChangeIdOperation::Deleted; break;
  }
  return out;
}

// The client kind variant has four alternatives and the first three are matched, so only Cancelled
// reaches the else branch; every version is wrapped in types::Version.
types::UnchangedSharedKind unchanged_to_core(const Unchanged& unchanged) {
  namespace kind = types::unchanged_shared_kind;
  return std::visit(
      [](const auto& v) -> types::UnchangedSharedKind {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Unchanged::ReadOnlyRoot>) {
          return {kind::ReadOnlyRoot{types::Version{v.version}, v.digest}};
        } else if constexpr (std::is_same_v<T, Unchanged::MutateDeleted>) {
          return {kind::MutateDeleted{types::Version{v.version}}};
        } else if constexpr (std::is_same_v<T, Unchanged::ReadDeleted>) {
          return {kind::ReadDeleted{types::Version{v.version}}};
        } else {
          return {kind::Cancelled{types::Version{v.version}}};
        }
      },
      unchanged.kind);
}

}  // namespace

base::Result<types::TransactionEffects, SdkTypeConversionError> effects_to_core(
    client_side::TransactionEffects effects) {
  // The V1 layout is built for every input.
  types::TransactionEffectsV1 v1;
  // effects is owned, so status and dependencies are moved rather than copied.
  v1.status = execution_status_to_core(std::move(effects.status));
  v1.executed_epoch = effects.epoch;
  v1.transaction_fee = types::TransactionFee{effects.fee.base_fee, effects.fee.operation_fee, effects.fee.value_fee,
                                             effects.fee.total_fee};
  v1.transaction_digest = effects.transaction_digest;
  v1.gas_object_index = effects.gas_object_index;
  v1.dependencies = std::move(effects.dependencies);
  // The lamport_version becomes the effects version.
  v1.version = types::Version{effects.lamport_version};
  v1.changed_objects.reserve(effects.changed_objects.size());
  for (const auto& changed : effects.changed_objects) {
    // Each core entry pairs the object's id with its converted change, keeping wire order.
    v1.changed_objects.emplace_back(changed.object_id, change_to_core(changed));
  }
  v1.unchanged_shared_objects.reserve(effects.unchanged_shared_objects.size());
  for (const auto& unchanged : effects.unchanged_shared_objects) {
    // Unchanged shared objects are paired with their id the same way, in wire order.
    v1.unchanged_shared_objects.emplace_back(unchanged.object_id, unchanged_to_core(unchanged));
  }
  return types::TransactionEffects{types::transaction_effects::V1{std::move(v1)}};
}

}  // namespace vorn::convert
