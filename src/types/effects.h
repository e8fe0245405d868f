// Transaction effects: status, fees, dependencies and the change of every object
// that a transaction touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "types/checkpoint.h"
#include "types/codec.h"
#include "types/execution_status.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/variant_table.h"

namespace vorn::types {

using VersionDigest = std::pair<Version, ObjectDigest>;

namespace change_input_state {
// One row per line, as the table is read.
// clang-format off
#define VORN_CHANGE_INPUT_STATE_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  UNIT(NotExist)                                                             \
  TWO(Exist, ::vorn::types::VersionDigest, ::vorn::types::Owner)
// clang-format on
VORN_TABLE_STRUCTS(VORN_CHANGE_INPUT_STATE_TABLE)
}  // namespace change_input_state

// The object before the transaction: none, or its version, digest and owner.
struct ChangeInputState {
  static constexpr std::string_view kName = "ChangeInputState";
  change_input_state::Variant value;
};

namespace change_output_state {
// One row per line, as the table is read.
// clang-format off
#define VORN_CHANGE_OUTPUT_STATE_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  UNIT(NotExist)                                                              \
  TWO(ObjectWrite, ::vorn::types::ObjectDigest, ::vorn::types::Owner)
// clang-format on
VORN_TABLE_STRUCTS(VORN_CHANGE_OUTPUT_STATE_TABLE)
}  // namespace change_output_state

// The object after the transaction: none, or its new digest and owner.
struct ChangeOutputState {
  static constexpr std::string_view kName = "ChangeOutputState";
  change_output_state::Variant value;
};

// Whether the transaction created or deleted the object's id.
enum class ChangeIdOperation : uint8_t { None = 0, Created = 1, Deleted = 2 };
std::string_view id_operation_name(ChangeIdOperation op);

template <>
struct Codec<ChangeIdOperation> {
  static Value readable(ChangeIdOperation v) { return Value(id_operation_name(v)); }
  static void debug(std::string& out, ChangeIdOperation v) { out += id_operation_name(v); }
};

struct EffectsObjectChange {
  ChangeInputState input_state;
  ChangeOutputState output_state;
  ChangeIdOperation id_operation = ChangeIdOperation::None;

  static constexpr std::string_view kName = "EffectsObjectChange";
  static constexpr auto fields() {
    return std::tuple{field("input_state", &EffectsObjectChange::input_state),
                      field("output_state", &EffectsObjectChange::output_state),
                      field("id_operation", &EffectsObjectChange::id_operation)};
  }
};

namespace unchanged_shared_kind {
// One row per line, as the table is read.
// clang-format off
#define VORN_UNCHANGED_SHARED_KIND_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  TWO(ReadOnlyRoot, ::vorn::types::Version, ::vorn::types::ObjectDigest)        \
  ONE(MutateDeleted, ::vorn::types::Version)                                    \
  ONE(ReadDeleted, ::vorn::types::Version)                                      \
  ONE(Cancelled, ::vorn::types::Version)
// clang-format on
VORN_TABLE_STRUCTS(VORN_UNCHANGED_SHARED_KIND_TABLE)
}  // namespace unchanged_shared_kind

// How a shared object that the transaction did not change was used.
struct UnchangedSharedKind {
  static constexpr std::string_view kName = "UnchangedSharedKind";
  unchanged_shared_kind::Variant value;
};

struct TransactionEffectsV1 {
  ExecutionStatus status;
  uint64_t executed_epoch = 0;
  TransactionFee transaction_fee;
  TransactionDigest transaction_digest;
  std::optional<uint32_t> gas_object_index;
  std::vector<TransactionDigest> dependencies;
  Version version;  // the lamport version of the transaction
  std::vector<std::pair<ObjectID, EffectsObjectChange>> changed_objects;
  std::vector<std::pair<ObjectID, UnchangedSharedKind>> unchanged_shared_objects;

  static constexpr std::string_view kName = "TransactionEffectsV1";
  static constexpr auto fields() {
    using S = TransactionEffectsV1;
    return std::tuple{field("status", &S::status),
                      field("executed_epoch", &S::executed_epoch),
                      field("transaction_fee", &S::transaction_fee),
                      field("transaction_digest", &S::transaction_digest),
                      field("gas_object_index", &S::gas_object_index),
                      field("dependencies", &S::dependencies),
                      field("version", &S::version),
                      field("changed_objects", &S::changed_objects),
                      field("unchanged_shared_objects", &S::unchanged_shared_objects)};
  }
};

namespace transaction_effects {
// One row per line, as the table is read.
// clang-format off
#define VORN_TRANSACTION_EFFECTS_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3) \
  ONE(V1, ::vorn::types::TransactionEffectsV1)
// clang-format on
VORN_TABLE_STRUCTS(VORN_TRANSACTION_EFFECTS_TABLE)
}  // namespace transaction_effects

struct TransactionEffects {
  static constexpr std::string_view kName = "TransactionEffects";
  transaction_effects::Variant value;

  const TransactionEffectsV1& v1() const { return std::get<transaction_effects::V1>(value).value; }
};

VORN_DECLARE_RENDERED_CODEC(TransactionEffects)

}  // namespace vorn::types
