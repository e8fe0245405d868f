// Ledger objects: their type, owner, data, the shared immutable handle `Object`, the
// reference to one version of an object, the object digest, coin balances and the
// object set of a checkpoint.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/byte_string.h"
#include "types/codec.h"
#include "types/identifiers.h"
#include "types/variant_table.h"

namespace vorn::types {

// ---- object type -----------------------------------------------------------

enum class ObjectType : uint8_t { SystemState = 0, Coin = 1, StakedVorn = 2, Target = 3, Challenge = 4 };
inline constexpr uint32_t kObjectTypeCount = 5;

// The names of the object types, in the order of their tags: the names of
// debug texts and readable values, and the names the wire carries.
inline constexpr std::array<std::string_view, kObjectTypeCount> kObjectTypeNames = {"SystemState", "Coin", "StakedVorn",
                                                                                    "Target", "Challenge"};

// The object type's entry of kObjectTypeNames.
std::string_view object_type_name(ObjectType t);

template <>
struct Codec<ObjectType> {
  static void write(Writer& w, ObjectType v) { w.tag(static_cast<uint32_t>(v)); }
  static Result<ObjectType> read(Reader& r) {
    VORN_TRY(uint32_t tag, r.tag(kObjectTypeCount));
    return static_cast<ObjectType>(tag);
  }
  static Value readable(ObjectType v) { return Value(object_type_name(v)); }
  static void debug(std::string& out, ObjectType v) { out += object_type_name(v); }
};

// ---- owner -----------------------------------------------------------------

namespace owner {
// One row per line, as the table is read.
// clang-format off
#define VORN_OWNER_TABLE(UNIT, ONE, TWO, NAMED1, NAMED2, NAMED3)  \
  ONE(AddressOwner, VornAddress)                                 \
  NAMED1(Shared, Version, initial_shared_version)                \
  UNIT(Immutable)
// clang-format on
VORN_TABLE_STRUCTS(VORN_OWNER_TABLE)
}  // namespace owner

struct Owner {
  static constexpr std::string_view kName = "Owner";
  owner::Variant value;

  static Owner address_owner(VornAddress a) { return {owner::AddressOwner{a}}; }
  static Owner shared(Version initial_shared_version) { return {owner::Shared{initial_shared_version}}; }
  static Owner immutable() { return {owner::Immutable{}}; }
  bool operator==(const Owner&) const = default;
};

// ---- object data and the object record --------------------------------------

// The text of the refusal when an object's contents are too short to hold its id.
std::string missing_object_id(size_t contents_length);

struct ObjectData {
  ObjectType object_type = ObjectType::SystemState;
  Version version;
  ByteString contents;  // the 32 id bytes, then the type-specific content

  static constexpr std::string_view kName = "ObjectData";
  static constexpr auto fields() {
    return std::tuple{field("object_type", &ObjectData::object_type), field("version", &ObjectData::version),
                      field("contents", &ObjectData::contents)};
  }

  // Contents are the id's 32 bytes followed by `bytes`.
  static ObjectData new_with_id(const ObjectID& id, ObjectType type, Version version, std::span<const uint8_t> bytes);
  // The first 32 bytes of the contents; an error when there are fewer.
  Result<ObjectID> id() const;
  // The contents after the 32-byte id; an error when there is no id.
  Result<std::span<const uint8_t>> contents_after_id() const;

  bool operator==(const ObjectData&) const = default;
};

// (object id, version, object digest): one version of an object.
struct ObjectRef {
  ObjectID object_id;
  Version version;
  ObjectDigest digest;

  auto operator<=>(const ObjectRef&) const = default;
};

template <>
struct Codec<ObjectRef> {
  using Parts = std::tuple<ObjectID, Version, ObjectDigest>;
  static Parts parts(const ObjectRef& v) { return {v.object_id, v.version, v.digest}; }
  static void write(Writer& w, const ObjectRef& v) {
    types::write(w, v.object_id);
    types::write(w, v.version);
    types::write(w, v.digest);
  }
  static Result<ObjectRef> read(Reader& r) {
    VORN_TRY(ObjectID id, types::read<ObjectID>(r));
    VORN_TRY(Version version, types::read<Version>(r));
    VORN_TRY(ObjectDigest digest, types::read<ObjectDigest>(r));
    return ObjectRef{id, version, digest};
  }
  // ("0x" + 64 hex digits, version, Base58 digest)
  static Value readable(const ObjectRef& v) { return types::readable(parts(v)); }
  // (0x…, Version(n), o#…)
  static void debug(std::string& out, const ObjectRef& v) { types::debug(out, parts(v)); }
};

struct ObjectInner {
  ObjectData data;
  Owner owner;
  TransactionDigest previous_transaction;

  // The type name that prefixes the canonical bytes in the object digest.
  static constexpr std::string_view kDigestTypeName = "Object";
  static constexpr std::string_view kName = "ObjectInner";
  static constexpr auto fields() {
    return std::tuple{field("data", &ObjectInner::data), field("owner", &ObjectInner::owner),
                      field("previous_transaction", &ObjectInner::previous_transaction)};
  }

  Result<ObjectID> id() const { return data.id(); }
  // Blake2b-256 of "Object::" followed by the canonical bytes.
  ObjectDigest digest() const;
  // (id, version, digest); an error when the contents hold no id.
  Result<ObjectRef> compute_object_reference() const;
  // The balance of a coin: contents of exactly the id and one u64.
  std::optional<uint64_t> as_coin() const;

  bool operator==(const ObjectInner&) const = default;
};

// A shared, immutable handle to one object record; copies share the record.
class Object {
 public:
  Object() : inner_(std::make_shared<const ObjectInner>()) {}
  Object(ObjectData data, Owner owner, TransactionDigest previous_transaction)
      : inner_(std::make_shared<const ObjectInner>(ObjectInner{std::move(data), std::move(owner),
                                                               previous_transaction})) {}
  explicit Object(ObjectInner inner) : inner_(std::make_shared<const ObjectInner>(std::move(inner))) {}
  static Object from(ObjectInner inner) { return Object(std::move(inner)); }

  const ObjectInner& inner() const { return *inner_; }
  const ObjectInner* operator->() const { return inner_.get(); }
  const ObjectData& data() const { return inner_->data; }
  const Owner& owner() const { return inner_->owner; }
  const TransactionDigest& previous_transaction() const { return inner_->previous_transaction; }

  Result<ObjectID> id() const { return inner_->id(); }
  ObjectDigest digest() const { return inner_->digest(); }
  Result<ObjectRef> compute_object_reference() const { return inner_->compute_object_reference(); }
  std::optional<uint64_t> as_coin() const { return inner_->as_coin(); }

  // True when both handles share one record.
  bool same_record(const Object& other) const { return inner_ == other.inner_; }
  long use_count() const { return inner_.use_count(); }
  // Equal records (not necessarily the same handle).
  bool operator==(const Object& other) const { return *inner_ == *other.inner_; }

 private:
  std::shared_ptr<const ObjectInner> inner_;
};

template <>
struct Codec<Object> {
  static void write(Writer& w, const Object& v) { types::write(w, v.inner()); }
  static Result<Object> read(Reader& r) {
    VORN_TRY(ObjectInner inner, types::read<ObjectInner>(r));
    return Object(std::move(inner));
  }
  static Value readable(const Object& v) { return types::readable(v.inner()); }
  static void debug(std::string& out, const Object& v) { types::debug(out, v.inner()); }
};

// The objects of a checkpoint's contents, keyed and ordered by (id, version).
class ObjectSet {
 public:
  using Key = std::pair<ObjectID, Version>;
  using Map = std::map<Key, Object>;

  // Stores the object under its (id, version), replacing any object stored there.
  // Refuses an object whose contents hold no id.
  Status<> insert(Object object);

  const Object* find(const ObjectID& id, Version version) const;
  size_t size() const { return objects_.size(); }
  bool empty() const { return objects_.empty(); }
  Map::const_iterator begin() const { return objects_.begin(); }
  Map::const_iterator end() const { return objects_.end(); }
  const Map& objects() const { return objects_; }

 private:
  Map objects_;
};

}  // namespace vorn::types
