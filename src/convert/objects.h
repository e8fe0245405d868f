// Wire objects and owners to client-side records, and those to core records.
//
// The first step checks presence, parses the id, address and digest texts
// and the object-type name, and fails with a TryFromProtoError naming the
// first bad field. The second step only rearranges and cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "convert/errors.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "vorn/rpc/object.pb.h"

namespace vorn::convert {

// The client-side records between wire messages and core records.
namespace client_side {

// In the order of the core object type.
enum class ObjectType { SystemState = 0, Coin = 1, StakedVorn = 2, Target = 3, Challenge = 4 };

// The type's entry of types::kObjectTypeNames: the names the wire carries,
// also in the object-type filter of owned-object listings.
std::string_view object_type_name(ObjectType type);
// Exactly one of the five names (letter case significant, nothing trimmed);
// otherwise "Unknown object type: " followed by the text.
base::Result<ObjectType> object_type_from_str(std::string_view text);

struct Owner {
  struct Address {
    types::VornAddress address;
    bool operator==(const Address&) const = default;
  };
  struct Shared {
    std::uint64_t initial_shared_version = 0;
    bool operator==(const Shared&) const = default;
  };
  struct Immutable {
    bool operator==(const Immutable&) const = default;
  };

  std::variant<Address, Shared, Immutable> value;
  bool operator==(const Owner&) const = default;
};

struct Object {
  types::ObjectID object_id;
  std::uint64_t version = 0;
  ObjectType object_type = ObjectType::SystemState;
  Owner owner;
  types::TransactionDigest previous_transaction;
  // The contents after the leading 32-byte id, as the wire carries them.
  std::vector<std::uint8_t> contents;

  bool operator==(const Object&) const = default;
};

}  // namespace client_side

// object_id, version, object_type, owner, previous_transaction, contents, in
// this order; an owner error is returned as the owner conversion made it.
// The wire digest is neither read nor checked.
base::Result<client_side::Object, TryFromProtoError> object_from_wire(const rpc::Object& wire);

// kind (absent or not 1-3: invalid "kind", "unknown OwnerKind"), then for an
// address owner the address (absent reads as the empty text), for a shared
// owner the version (absent reads as 0).
base::Result<client_side::Owner, TryFromProtoError> owner_from_wire(const rpc::Owner& wire);

types::ObjectType object_type_to_core(client_side::ObjectType type);
types::Owner owner_to_core(const client_side::Owner& owner);
// The core object of id, type, version and contents, with its owner and
// previous transaction.
types::Object object_to_core(client_side::Object object);

// Both steps: a wire object as a core object.
base::Result<types::Object, TryFromProtoError> core_object_from_wire(const rpc::Object& wire);

}  // namespace vorn::convert
