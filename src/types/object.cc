/*
 * Lays out object contents as the 32-byte object id followed by type-specific bytes, splits them
 * back apart, hashes whole object records, and keeps objects in an ordered set. new_with_id builds
 * the layout that id() and contents_after_id() later split. Both split functions refuse contents
 * shorter than 32 bytes, using the same text from missing_object_id. compute_object_reference
 * pairs that id with the version and the digest. ObjectSet::insert keys each object by its id and
 * version.
 */
#include "types/object.h"

#include <algorithm>

#include "crypto/hash.h"
#include "types/bcs_hash.h"

namespace vorn::types {

std::string_view object_type_name(ObjectType t) {
  const auto index = static_cast<size_t>(t);
  // A value outside the five tags, such as one cast from an unchecked byte, yields the first name,
  // "SystemState", instead of reading past the array.
  return index < kObjectTypeNames.size() ? kObjectTypeNames[index] : kObjectTypeNames.front();
}

std::string missing_object_id(size_t contents_length) {
  return "object contents of " + std::to_string(contents_length) + " bytes hold no 32-byte ObjectID";
}

ObjectData ObjectData::new_with_id(const ObjectID& id, ObjectType type, Version version,
                                   std::span<const uint8_t> bytes) {
  ByteString contents;
  // Reserving exactly 32 + bytes.size() lets both inserts run without reallocating.
  contents.reserve(ObjectID::kLength + bytes.size());
  contents.insert(contents.end(), id.bytes.begin(), id.bytes.end());
  contents.insert(contents.end(), bytes.begin(), bytes.end());
  return ObjectData{type, version, std::move(contents)};
}

Result<ObjectID> ObjectData::id() const {
  // This check must come before copy_n, which would otherwise read past the end. For example,
  // 20-byte contents fail with "object contents of 20 bytes hold no 32-byte ObjectID".
  if (contents.size() < ObjectID::kLength) return base::fail(missing_object_id(contents.size()));
  ObjectID id;
  std::copy_n(contents.begin(), ObjectID::kLength, id.bytes.begin());
  return id;
}

Result<std::span<const uint8_t>> ObjectData::contents_after_id() const {
  if (contents.size() < ObjectID::kLength) return base::fail(missing_object_id(contents.size()));
  // The span views this object's own contents and is valid only while they live unchanged. Exactly
  // 32 bytes of contents give an empty span.
  return std::span<const uint8_t>(contents).subspan(ObjectID::kLength);
}

ObjectDigest ObjectInner::digest() const {
  crypto::Blake2b256 hasher;
  // The hash covers data, owner and previous_transaction, so a change to any of them changes the
  // digest.
  signable_write(hasher, kDigestTypeName, *this);
  return ObjectDigest{hasher.finalize()};
}

Result<ObjectRef> ObjectInner::compute_object_reference() const {
  // Contents with no id return the error here, before any hashing is done.
  VORN_TRY(ObjectID id, data.id());
  return ObjectRef{id, data.version, digest()};
}

std::optional<uint64_t> ObjectInner::as_coin() const {
  if (data.object_type != ObjectType::Coin) return std::nullopt;
  auto rest = data.contents_after_id();
  if (!rest.ok()) return std::nullopt;
  // Every failure returns nullopt: a non-coin type, a missing id, or a wrong length. For example,
  // 40-byte contents give 8 balance bytes and a value, while 41 bytes fail. Callers cannot tell
  // these cases apart.
  auto balance = from_bcs<uint64_t>(*rest);  // exactly one u64, nothing after it
  if (!balance.ok()) return std::nullopt;
  return *balance;
}

Status<> ObjectSet::insert(Object object) {
  VORN_TRY(ObjectID id, object.id());
  // An entry with the same id and version is overwritten. Other versions of the same id stay as
  // separate entries, ordered after the id.
  objects_.insert_or_assign(Key{id, object.data().version}, std::move(object));
  return base::ok_unit;
}

const Object* ObjectSet::find(const ObjectID& id, Version version) const {
  auto it = objects_.find(Key{id, version});
  // The pointer is into the set's map node. A later insert with the same key changes the object it
  // points to.
  return it == objects_.end() ? nullptr : &it->second;
}

}  // namespace vorn::types
