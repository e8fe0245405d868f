// Wire transaction effects to client-side effects, and those to core effects.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/result.h"
#include "convert/errors.h"
#include "convert/execution_error.h"
#include "convert/objects.h"
#include "types/effects.h"
#include "vorn/rpc/effects.pb.h"

namespace vorn::convert {

namespace client_side {

struct TransactionFee {
  std::uint64_t base_fee = 0;
  std::uint64_t operation_fee = 0;
  std::uint64_t value_fee = 0;
  std::uint64_t total_fee = 0;
};

struct ExecutionStatus {
  struct Success {};
  struct Failure {
    ExecutionError error;
  };
  std::variant<Success, Failure> value;
};

struct ChangedObject {
  struct NotExist {};
  struct Exist {
    std::uint64_t version;
    types::ObjectDigest digest;
    Owner owner;
  };
  struct ObjectWrite {
    types::ObjectDigest digest;
    Owner owner;
  };
  enum class IdOperation { None, Created, Deleted };

  types::ObjectID object_id;
  std::variant<NotExist, Exist> input_state;
  std::variant<NotExist, ObjectWrite> output_state;
  IdOperation id_operation = IdOperation::None;
};

struct UnchangedSharedObject {
  struct ReadOnlyRoot {
    std::uint64_t version;
    types::ObjectDigest digest;
  };
  struct MutateDeleted {
    std::uint64_t version;
  };
  struct ReadDeleted {
    std::uint64_t version;
  };
  struct Cancelled {
    std::uint64_t version;
  };

  types::ObjectID object_id;
  std::variant<ReadOnlyRoot, MutateDeleted, ReadDeleted, Cancelled> kind;
};

struct TransactionEffects {
  ExecutionStatus status;
  std::uint64_t epoch = 0;
  TransactionFee fee;
  types::TransactionDigest transaction_digest;
  std::optional<std::uint32_t> gas_object_index;
  std::vector<types::TransactionDigest> dependencies;
  std::uint64_t lamport_version = 0;
  std::vector<ChangedObject> changed_objects;
  std::vector<UnchangedSharedObject> unchanged_shared_objects;
};

}  // namespace client_side

// ---- wire to client-side records -------------------------------------------------------

// base_fee, operation_fee, value_fee, total_fee: the first absent is missing.
base::Result<client_side::TransactionFee, TryFromProtoError> fee_from_wire(const rpc::TransactionFee& wire);

// success (missing when absent); an error beside success, or none beside a
// failure, is invalid "ExecutionStatus"; the error conversion's error is
// returned as it is.
base::Result<client_side::ExecutionStatus, TryFromProtoError> execution_status_from_wire(
    const rpc::ExecutionStatus& wire);

// object_id, input_state (with input_version, input_digest, input_owner for
// an existing object), output_state (with output_digest, output_owner for a
// write), id_operation. Missing names are the short "version", "digest" and
// "owner"; invalid digests name the wire fields.
base::Result<client_side::ChangedObject, TryFromProtoError> changed_object_from_wire(const rpc::ChangedObject& wire);

// object_id, kind, then version (and digest for a read-only root).
base::Result<client_side::UnchangedSharedObject, TryFromProtoError> unchanged_shared_object_from_wire(
    const rpc::UnchangedSharedObject& wire);

// status, epoch, fee, transaction_digest, dependencies, lamport_version,
// changed_objects, unchanged_shared_objects; gas_object_index is copied.
// Errors of the nested conversions are returned as they are.
base::Result<client_side::TransactionEffects, TryFromProtoError> effects_from_wire(const rpc::TransactionEffects& wire);

// ---- client-side records to core records ------------------------------------------------

types::ExecutionStatus execution_status_to_core(client_side::ExecutionStatus status);

// Version 1 effects. Typed as a conversion that may fail, like the other
// second steps, but it never does.
base::Result<types::TransactionEffects, SdkTypeConversionError> effects_to_core(
    client_side::TransactionEffects effects);

}  // namespace vorn::convert
