/*
 * Converts wire objects and owners into client-side records and then into core objects, and maps
 * object types to and from their wire names through types::kObjectTypeNames, using the enum value
 * as the table index. core_object_from_wire chains object_from_wire and object_to_core, so any
 * wire failure stops before a core record is built.
 */
#include "convert/objects.h"

#include "convert/wire_text.h"

namespace vorn::convert {

namespace client_side {

std::string_view object_type_name(ObjectType type) {
  const auto index = static_cast<size_t>(type);
  // An index past the table can only come from a value outside the five enumerators, and it falls
  // back to the last name.
  return index < types::kObjectTypeNames.size() ? types::kObjectTypeNames[index] : types::kObjectTypeNames.back();
}

base::Result<ObjectType> object_type_from_str(std::string_view text) {
  // Linear search: the position i of the first equal name becomes ObjectType i, so table order and
  // enum order must agree.
  for (size_t i = 0; i < types::kObjectTypeNames.size(); ++i) {
    if (types::kObjectTypeNames[i] == text) return static_cast<ObjectType>(i);
  }
  return base::fail("Unknown object type: " + std::string(text));
}

}  // namespace client_side

base::Result<client_side::Owner, TryFromProtoError> owner_from_wire(const rpc::Owner& wire) {
  // An absent kind is treated as 0 and so takes the default failure branch.
  const int kind = wire.has_kind() ? static_cast<int>(wire.kind()) : 0;
  switch (kind) {
    case rpc::OWNER_KIND_ADDRESS: {
      auto address = parse_wire_address(wire.address());
      if (!address.ok()) return base::fail(TryFromProtoError::invalid("address", address.error()));
      return client_side::Owner{client_side::Owner::Address{types::VornAddress{*address}}};
    }
    // The wire version becomes the shared owner's initial shared version.
    case rpc::OWNER_KIND_SHARED: return client_side::Owner{client_side::Owner::Shared{wire.version()}};
    case rpc::OWNER_KIND_IMMUTABLE: return client_side::Owner{client_side::Owner::Immutable{}};
    default: return base::fail(TryFromProtoError::invalid("kind", "unknown OwnerKind"));
  }
}

base::Result<client_side::Object, TryFromProtoError> object_from_wire(const rpc::Object& wire) {
  client_side::Object out;
  // Each field is checked for presence just before it is parsed, so a message lacking several
  // fields reports only the first in this order.
  if (!wire.has_object_id()) return base::fail(TryFromProtoError::missing("object_id"));
  auto id = parse_wire_address(wire.object_id());
  if (!id.ok()) return base::fail(TryFromProtoError::invalid("object_id", id.error()));
  out.object_id = types::ObjectID{*id};

  if (!wire.has_version()) return base::fail(TryFromProtoError::missing("version"));
  out.version = wire.version();

  if (!wire.has_object_type()) return base::fail(TryFromProtoError::missing("object_type"));
  auto type = client_side::object_type_from_str(wire.object_type());
  if (!type.ok()) return base::fail(TryFromProtoError::invalid("object_type", type.error()));
  out.object_type = *type;

  if (!wire.has_owner()) return base::fail(TryFromProtoError::missing("owner"));
  VORN_TRY(out.owner, owner_from_wire(wire.owner()));

  if (!wire.has_previous_transaction()) return base::fail(TryFromProtoError::missing("previous_transaction"));
  auto previous = parse_wire_digest(wire.previous_transaction());
  if (!previous.ok()) return base::fail(TryFromProtoError::invalid("previous_transaction", previous.error()));
  out.previous_transaction = types::TransactionDigest{*previous};

  if (!wire.has_contents()) return base::fail(TryFromProtoError::missing("contents"));
  // Contents are copied byte for byte, with no length check and no check of a leading id.
  out.contents.assign(wire.contents().begin(), wire.contents().end());
  return out;
}

types::ObjectType object_type_to_core(client_side::ObjectType type) {
  switch (type) {
    case client_side::ObjectType::SystemState: return types::ObjectType::SystemState;
    case client_side::ObjectType::Coin: return types::ObjectType::Coin;
    case client_side::ObjectType::StakedVorn: return types::ObjectType::StakedVorn;
    case client_side::ObjectType::Target: return types::ObjectType::Target;
    case client_side::ObjectType::Challenge: return types::ObjectType::Challenge;
  }
  // Reached only for a value outside the enumerators, which then maps to Challenge.
  return types::ObjectType::Challenge;
}

types::Owner owner_to_core(const client_side::Owner& owner) {
  // Address and Shared are tested explicitly, and any other alternative, which can only be
  // Immutable, gives the immutable owner.
  if (const auto* address = std::get_if<client_side::Owner::Address>(&owner.value)) {
    return types::Owner::address_owner(address->address);
  }
  if (const auto* shared = std::get_if<client_side::Owner::Shared>(&owner.value)) {
    return types::Owner::shared(types::Version{shared->initial_shared_version});
  }
  return types::Owner::immutable();
}

types::Object object_to_core(client_side::Object object) {
  // The id is passed separately from the contents, and the plain version number is wrapped in
  // types::Version.
  auto data = types::ObjectData::new_with_id(object.object_id, object_type_to_core(object.object_type),
                                             types::Version{object.version}, object.contents);
  return types::Object(std::move(data), owner_to_core(object.owner), object.previous_transaction);
}

base::Result<types::Object, TryFromProtoError> core_object_from_wire(const rpc::Object& wire) {
  VORN_TRY(client_side::Object object, object_from_wire(wire));
  return object_to_core(std::move(object));
}

}  // namespace vorn::convert
