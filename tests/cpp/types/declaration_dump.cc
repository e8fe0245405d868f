// Prints, as one JSON object, what the compiled declarations of the records say about
// themselves, for the Python tests that compare them with the hand transcriptions in
// tests/data (tests/support/vorn_testkit/declarations.py reads it):
//   records       each record's `kName`, its data members in declaration order with their
//                 types (for aggregates), its `fields()` list (readable key, member, type)
//                 and whether that list follows and fills the record's memory layout;
//   enumerations  each alternative in tag order: its type, `kName`, shape and payload;
//   plain_enumerations  underlying type and cases with their values;
//   variants      the alternatives of the variants that are not enumerations;
//   aliases       the type each alias the transcriptions use stands for;
//   constants     counts and lengths the codec relies on;
//   writes        canonical bytes of sample values of the hand-written writers, with the
//                 bytes of each member written on its own.
// Types are written as the tests spell them: fixed-width integers as uintN_t, the standard
// containers spelled out, every other class by its name without namespaces.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "aggregate_members.h"
#include "encoding/hex.h"
#include "support/json_text.h"
#include "types/checkpoint.h"
#include "types/committee.h"
#include "types/effects.h"
#include "types/envelope.h"
#include "types/execution_status.h"
#include "types/intent.h"
#include "types/key_pair.h"
#include "types/manifest.h"
#include "types/object.h"
#include "types/signatures.h"
#include "types/system_state.h"
#include "types/tensor.h"
#include "types/transaction.h"
#include "types/transaction_args.h"
#include "types/vorn_error.h"

// Stand-ins for the parameters of the record templates, so that their members print as
// the parameter they are declared with.
namespace placeholder {
struct T {};
struct Data {};
struct AuthSignature {};
}  // namespace placeholder

namespace {

using namespace vorn::types;
namespace aggregate = vorn::test::aggregate;

// ---- JSON ------------------------------------------------------------------------------

std::string quoted(std::string_view text) { return vorn::test::json_quoted(text); }

// A JSON object or array built member by member.
class Json {
 public:
  static Json object() { return Json('{', '}'); }
  static Json array() { return Json('[', ']'); }
  Json& add(std::string_view key, const std::string& raw) {
    separate();
    text_ += quoted(key) + ": " + raw;
    return *this;
  }
  Json& add(const std::string& raw) {
    separate();
    text_ += raw;
    return *this;
  }
  std::string done() const { return text_ + close_; }

 private:
  Json(char open, char close) : text_(1, open), close_(close) {}
  void separate() {
    if (!empty_) text_ += ", ";
    empty_ = false;
  }
  std::string text_;
  char close_;
  bool empty_ = true;
};

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string hex(std::span<const uint8_t> bytes) { return quoted(vorn::encoding::encode_hex(bytes)); }

// Calls `f` with std::integral_constant<size_t, I>{} for I = 0 .. N-1 in order.
template <size_t... I, class F>
void for_each_index(std::index_sequence<I...>, F&& f) {
  (f(std::integral_constant<size_t, I>{}), ...);
}
template <size_t N, class F>
void for_each_index(F&& f) {
  for_each_index(std::make_index_sequence<N>{}, f);
}

// ---- type names ------------------------------------------------------------------------

template <class T>
constexpr std::string_view compiler_type_text() {
  return __PRETTY_FUNCTION__;
}

// "a::b::Name<c::D>" -> "Name<D>": every qualifier dropped except std::.
std::string without_qualifiers(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    if (j > i && text.substr(j, 2) == "::" && text.substr(i, j - i) != "std") {
      i = j + 2;
      continue;
    }
    if (j == i) ++j;
    out.append(text.substr(i, j - i));
    i = j;
  }
  return out;
}

template <class T>
std::string class_name() {
  std::string_view text = compiler_type_text<T>();
  size_t start = text.find("T = ") + 4;
  size_t end = text.find_first_of(";]", start);
  return without_qualifiers(text.substr(start, end - start));
}

template <class T>
std::string type_name();

template <class T>
struct TypeName {
  static std::string get() {
    if constexpr (std::is_aggregate_v<T> && std::is_class_v<T>) {
      // A record of exactly the members `first` and `second` renders as the pair it holds.
      if constexpr (aggregate::member_count<T>() == 2) {
        if (aggregate::member_name<T, 0>() == "first" && aggregate::member_name<T, 1>() == "second") {
          return "std::pair<" + type_name<aggregate::MemberType<T, 0>>() + ", " +
                 type_name<aggregate::MemberType<T, 1>>() + ">";
        }
      }
    }
    return class_name<T>();
  }
};

#define VORN_FIXED_NAME(Type, Name)           \
  template <>                                 \
  struct TypeName<Type> {                     \
    static std::string get() { return Name; } \
  };
VORN_FIXED_NAME(bool, "bool")
VORN_FIXED_NAME(uint8_t, "uint8_t")
VORN_FIXED_NAME(uint16_t, "uint16_t")
VORN_FIXED_NAME(uint32_t, "uint32_t")
VORN_FIXED_NAME(uint64_t, "uint64_t")
VORN_FIXED_NAME(int8_t, "int8_t")
VORN_FIXED_NAME(int16_t, "int16_t")
VORN_FIXED_NAME(int32_t, "int32_t")
VORN_FIXED_NAME(int64_t, "int64_t")
VORN_FIXED_NAME(u128, "u128")
VORN_FIXED_NAME(i128, "i128")
VORN_FIXED_NAME(float, "float")
VORN_FIXED_NAME(double, "double")
VORN_FIXED_NAME(std::string, "std::string")
#undef VORN_FIXED_NAME

template <class T>
struct TypeName<std::vector<T>> {
  static std::string get() { return "std::vector<" + type_name<T>() + ">"; }
};
template <class T>
struct TypeName<std::optional<T>> {
  static std::string get() { return "std::optional<" + type_name<T>() + ">"; }
};
template <class T>
struct TypeName<std::set<T>> {
  static std::string get() { return "std::set<" + type_name<T>() + ">"; }
};
template <class K, class V>
struct TypeName<std::map<K, V>> {
  static std::string get() { return "std::map<" + type_name<K>() + ", " + type_name<V>() + ">"; }
};
template <class A, class B>
struct TypeName<std::pair<A, B>> {
  static std::string get() { return "std::pair<" + type_name<A>() + ", " + type_name<B>() + ">"; }
};
template <class T, size_t N>
struct TypeName<std::array<T, N>> {
  static std::string get() { return "std::array<" + type_name<T>() + ", " + std::to_string(N) + ">"; }
};
template <class... Ts>
struct TypeName<std::tuple<Ts...>> {
  static std::string get() {
    std::string out = "std::tuple<";
    size_t i = 0;
    ((out += (i++ ? ", " : "") + type_name<Ts>()), ...);
    return out + ">";
  }
};

template <class T>
std::string type_name() {
  return TypeName<T>::get();
}

// ---- records ---------------------------------------------------------------------------

template <auto Member>
constexpr std::string_view member_pointer_text() {
  return __PRETTY_FUNCTION__;
}

// The member a pointer to member names: the compiler writes it "&Scope::name".
template <auto Member>
std::string_view member_pointer_name() {
  std::string_view text = member_pointer_text<Member>();
  size_t end = text.find_first_of(";]", text.find("Member = "));
  std::string_view pointer = text.substr(0, end);
  return pointer.substr(pointer.rfind("::") + 2);
}

template <class T, class M>
size_t offset_of(M T::*member) {
  alignas(T) static unsigned char storage[sizeof(T)];
  const T* object = reinterpret_cast<const T*>(storage);
  return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&(object->*member)) - storage);
}

constexpr size_t round_up(size_t n, size_t alignment) { return (n + alignment - 1) / alignment * alignment; }

template <class T>
concept HasFields = requires { T::fields(); };

// The fields() list, and whether it follows the layout (ascending offsets) and fills it
// (each member where the previous one ends, rounded up to its alignment, and the record
// no larger than its last member rounded up to the record's alignment).
template <class T>
void add_fields(Json& out) {
  if constexpr (!HasFields<T>) {
    out.add("fields", "null");
  } else {
    static constexpr auto fields = T::fields();
    Json list = Json::array();
    bool follows = true;
    bool fills = true;
    size_t end = 0;
    for_each_index<std::tuple_size_v<decltype(fields)>>([&](auto index) {
      constexpr auto field = std::get<index()>(fields);
      using M = typename std::remove_cvref_t<decltype(field)>::type;
      size_t offset = offset_of(field.member);
      if (index() > 0 && offset < end) follows = false;
      if (offset != round_up(end, alignof(M))) fills = false;
      end = offset + sizeof(M);
      list.add(Json::object()
                   .add("key", quoted(field.name))
                   .add("member", quoted(member_pointer_name<field.member>()))
                   .add("type", quoted(type_name<M>()))
                   .done());
    });
    if (std::tuple_size_v<decltype(fields)> == 0) fills = std::is_empty_v<T>;
    else if (round_up(end, alignof(T)) != sizeof(T)) fills = false;
    out.add("fields", list.done());
    out.add("fields_follow_layout", boolean(follows));
    out.add("fields_fill_layout", boolean(fills));
  }
}

template <class T>
void add_members(Json& out) {
  if constexpr (std::is_aggregate_v<T>) {
    Json list = Json::array();
    for_each_index<aggregate::member_count<T>()>([&](auto index) {
      list.add(Json::object()
                   .add("name", quoted(aggregate::member_name<T, index()>()))
                   .add("type", quoted(type_name<aggregate::MemberType<T, index()>>()))
                   .done());
    });
    out.add("members", list.done());
  } else {
    out.add("members", "null");  // not an aggregate: its fields() list stands for its members
  }
}

template <class T>
Json record_json() {
  Json out = Json::object();
  out.add("type", quoted(type_name<T>()));
  if constexpr (requires { T::kName; }) out.add("name", quoted(T::kName));
  else out.add("name", "null");
  if constexpr (requires { T::kDigestTypeName; }) out.add("digest_type_name", quoted(T::kDigestTypeName));
  add_members<T>(out);
  add_fields<T>(out);
  return out;
}

std::string shape_name(Shape shape) {
  switch (shape) {
    case Shape::Unit: return "Unit";
    case Shape::Tuple: return "Tuple";
    case Shape::Struct: return "Struct";
  }
  return "?";
}

template <class Variant>
std::string alternatives_json() {
  Json list = Json::array();
  for_each_index<std::variant_size_v<Variant>>([&](auto index) {
    using A = std::variant_alternative_t<index(), Variant>;
    Json alternative = record_json<A>();
    if constexpr (requires { A::kShape; }) alternative.add("shape", quoted(shape_name(A::kShape)));
    list.add(alternative.done());
  });
  return list.done();
}

template <class T>
std::string enumeration_json() {
  return Json::object()
      .add("name", quoted(T::kName))
      .add("alternatives", alternatives_json<decltype(T::value)>())
      .done();
}

// ---- plain enumerations ----------------------------------------------------------------

template <auto V>
constexpr std::string_view enumerator_text() {
  return __PRETTY_FUNCTION__;
}

// The cases of an enumeration with an 8-bit underlying type: the compiler names a value
// that has a case ("E::Name"), and writes any other as a cast ("(E)7").
template <class E>
std::string plain_enumeration_json() {
  using U = std::underlying_type_t<E>;
  static_assert(sizeof(U) == 1);
  Json cases = Json::array();
  for_each_index<256>([&](auto index) {
    std::string_view text = enumerator_text<static_cast<E>(index())>();
    size_t start = text.find("V = ") + 4;
    std::string_view value = text.substr(start, text.find_first_of(";]", start) - start);
    if (value.starts_with("(")) return;
    cases.add(Json::array().add(quoted(value.substr(value.rfind("::") + 2))).add(std::to_string(index())).done());
  });
  return Json::object().add("underlying", quoted(type_name<U>())).add("cases", cases.done()).done();
}

// ---- hand-written writers --------------------------------------------------------------

std::vector<uint8_t> counting(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

template <size_t N>
std::array<uint8_t, N> counting_array(uint8_t first) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

template <class M>
concept Writable = requires(Writer& w, const M& m) { Codec<M>::write(w, m); };

template <class M>
constexpr bool kIsByteArray = false;
template <size_t N>
constexpr bool kIsByteArray<std::array<uint8_t, N>> = true;

// The value's canonical bytes; for an aggregate also, by member name, the canonical bytes
// of each member that has a writer of its own ("members") and the bytes of each byte
// array ("byte_arrays").
template <class T>
std::string write_json(const T& value) {
  Json parts = Json::object();
  Json arrays = Json::object();
  if constexpr (std::is_aggregate_v<T>) {
    auto members = aggregate::tie_members(value);
    for_each_index<aggregate::member_count<T>()>([&](auto index) {
      using M = aggregate::MemberType<T, index()>;
      const M& member = std::get<index()>(members);
      if constexpr (Writable<M>) parts.add(aggregate::member_name<T, index()>(), hex(to_bcs(member)));
      if constexpr (kIsByteArray<M>) arrays.add(aggregate::member_name<T, index()>(), hex(member));
    });
  }
  return Json::object()
      .add("bytes", hex(to_bcs(value)))
      .add("members", parts.done())
      .add("byte_arrays", arrays.done())
      .done();
}

std::string writes_json() {
  ObjectRef object_ref{ObjectID{counting_array<32>(1)}, Version{0x0102030405060708},
                       ObjectDigest{counting_array<32>(0x40)}};
  Intent intent{5, 6, 7};
  IntentMessage<TransactionData> intent_message{intent, TransactionData{}};
  DecryptionKey decryption_key{counting_array<32>(0x20)};
  ProtocolVersion protocol_version{0x1112131415161718};
  Checksum checksum{counting_array<32>(0x30)};
  ByteString byte_string(counting(5, 0x80));
  Signature signature{};
  signature.bytes = counting_array<Signature::kLength>(0);
  GenericSignature generic{signature};
  Json samples = Json::object();
  samples.add("ObjectRef", write_json(object_ref))
      .add("Intent", write_json(intent))
      .add("IntentMessage", write_json(intent_message))
      .add("DecryptionKey", write_json(decryption_key))
      .add("ProtocolVersion", write_json(protocol_version))
      .add("VornAddress", write_json(VornAddress{counting_array<32>(0x50)}))
      .add("ObjectID", write_json(ObjectID{counting_array<32>(0x60)}))
      .add("Version", write_json(Version{0x2122232425262728}))
      .add("ObjectDigest", write_json(ObjectDigest{counting_array<32>(0x70)}))
      .add("Checksum",
           Json::object().add("bytes", hex(to_bcs(checksum))).add("text", quoted(checksum.to_string())).done())
      .add("ByteString", Json::object().add("bytes", hex(to_bcs(byte_string))).add("value", hex(byte_string)).done())
      .add("GenericSignature",
           Json::object().add("bytes", hex(to_bcs(generic))).add("as_ref", hex(generic.as_ref())).done())
      .add("PublicKey", write_json(PublicKey{counting_array<32>(0x90)}))
      .add("CompressedSignature", write_json(CompressedSignature{counting_array<64>(0xa0)}));
  Json object_types = Json::array();
  for (uint8_t i = 0; i < kObjectTypeCount; ++i) object_types.add(hex(to_bcs(static_cast<ObjectType>(i))));
  samples.add("ObjectType", object_types.done());
  return samples.done();
}

// ---- the catalogue ---------------------------------------------------------------------

std::string records_json() {
  Json out = Json::object();
#define VORN_RECORD(Name) out.add(#Name, record_json<Name>().done());
  // The system state, the committee and the checkpoint summary.
  VORN_RECORD(SystemStateV1)
  VORN_RECORD(SystemParameters)
  VORN_RECORD(ValidatorSet)
  VORN_RECORD(Validator)
  VORN_RECORD(ValidatorMetadata)
  VORN_RECORD(StakingPool)
  VORN_RECORD(PoolTokenExchangeRate)
  VORN_RECORD(EmissionPool)
  VORN_RECORD(ModelRegistry)
  VORN_RECORD(ModelV1)
  VORN_RECORD(PendingModelUpdate)
  VORN_RECORD(TargetState)
  VORN_RECORD(Committee)
  VORN_RECORD(Authority)
  VORN_RECORD(CheckpointSummary)
  VORN_RECORD(EndOfEpochData)
  VORN_RECORD(TransactionFee)
  VORN_RECORD(ECMHLiveObjectSetDigest)
  // Effects.
  VORN_RECORD(TransactionEffectsV1)
  VORN_RECORD(EffectsObjectChange)
  // The signed records.
  VORN_RECORD(ObjectRef)
  VORN_RECORD(ObjectData)
  VORN_RECORD(ObjectInner)
  VORN_RECORD(Intent)
  VORN_RECORD(MultiSig)
  VORN_RECORD(MultiSigPublicKey)
  VORN_RECORD(TransactionDataV1)
  VORN_RECORD(VornTensorBcs)
  VORN_RECORD(EmptySignInfo)
  VORN_RECORD(SenderSignedData)
  VORN_RECORD(SenderSignedTransaction)
  VORN_RECORD(ManifestV1)
  VORN_RECORD(MetadataV1)
  VORN_RECORD(ModelWeightsManifest)
  VORN_RECORD(SubmissionManifest)
  VORN_RECORD(DecryptionKey)
  VORN_RECORD(GenesisTransaction)
  VORN_RECORD(ConsensusCommitPrologueV1)
  VORN_RECORD(ChangeEpoch)
  VORN_RECORD(ProtocolVersion)
  VORN_RECORD(AddValidatorArgs)
  VORN_RECORD(RemoveValidatorArgs)
  VORN_RECORD(UpdateValidatorMetadataArgs)
  VORN_RECORD(CommitModelArgs)
  VORN_RECORD(RevealModelArgs)
  VORN_RECORD(CommitModelUpdateArgs)
  VORN_RECORD(RevealModelUpdateArgs)
  VORN_RECORD(SubmitDataArgs)
  VORN_RECORD(ClaimRewardsArgs)
  VORN_RECORD(InitiateChallengeArgs)
  VORN_RECORD(PublicKey)
  VORN_RECORD(CompressedSignature)
  VORN_RECORD(TransactionData)
#undef VORN_RECORD
  // The templates, with their parameters standing in for themselves.
  out.add("IntentMessage", record_json<IntentMessage<placeholder::T>>().done());
  out.add("Envelope", record_json<Envelope<placeholder::Data, placeholder::AuthSignature>>().done());
  return out.done();
}

std::string enumerations_json() {
  Json out = Json::object();
#define VORN_ENUMERATION(Name) out.add(#Name, enumeration_json<Name>());
  VORN_ENUMERATION(SystemState)
  VORN_ENUMERATION(CheckpointCommitment)
  VORN_ENUMERATION(ExecutionFailureStatus)
  VORN_ENUMERATION(ExecutionStatus)
  VORN_ENUMERATION(VornError)
  VORN_ENUMERATION(TransactionEffects)
  VORN_ENUMERATION(ChangeInputState)
  VORN_ENUMERATION(ChangeOutputState)
  VORN_ENUMERATION(UnchangedSharedKind)
  VORN_ENUMERATION(Owner)
  VORN_ENUMERATION(TransactionData)
  VORN_ENUMERATION(TransactionKind)
  VORN_ENUMERATION(Manifest)
  VORN_ENUMERATION(Metadata)
#undef VORN_ENUMERATION
  return out.done();
}

std::string plain_enumerations_json() {
  return Json::object()
      .add("ObjectType", plain_enumeration_json<ObjectType>())
      .add("SignatureScheme", plain_enumeration_json<SignatureScheme>())
      .add("ChangeIdOperation", plain_enumeration_json<ChangeIdOperation>())
      .done();
}

std::string variants_json() {
  return Json::object().add("GenericSignature", alternatives_json<decltype(GenericSignature::value)>()).done();
}

std::string aliases_json() {
  Json out = Json::object();
#define VORN_ALIAS(Name) out.add(#Name, quoted(type_name<Name>()));
  VORN_ALIAS(Bytes32)
  VORN_ALIAS(Digest)
  VORN_ALIAS(TransactionDigest)
  VORN_ALIAS(ObjectDigest)
  VORN_ALIAS(TransactionEffectsDigest)
  VORN_ALIAS(CheckpointDigest)
  VORN_ALIAS(CheckpointContentsDigest)
  VORN_ALIAS(ConsensusCommitDigest)
  VORN_ALIAS(AdditionalConsensusStateDigest)
  VORN_ALIAS(CheckpointArtifactsDigest)
  VORN_ALIAS(ModelWeightsCommitment)
  VORN_ALIAS(ModelWeightsUrlCommitment)
  VORN_ALIAS(DataCommitment)
  VORN_ALIAS(BlsPublicKey)
  VORN_ALIAS(BlsSignature)
  VORN_ALIAS(NetworkPublicKey)
  VORN_ALIAS(ProtocolPublicKey)
  VORN_ALIAS(RevealModelArgs)
  VORN_ALIAS(RevealModelUpdateArgs)
  VORN_ALIAS(SignedTransaction)
  VORN_ALIAS(ByteVector)
  VORN_ALIAS(VersionDigest)
#undef VORN_ALIAS
  return out.done();
}

std::string constants_json() {
  return Json::object()
      .add("kObjectTypeCount", std::to_string(kObjectTypeCount))
      .add("kObjectTypeCount type", quoted(type_name<std::remove_cv_t<decltype(kObjectTypeCount)>>()))
      .add("kTransactionKindCount", std::to_string(kTransactionKindCount))
      .add("Signature::kLength", std::to_string(Signature::kLength))
      .add("RevealModelArgsTag::kName", quoted(RevealModelArgsTag::kName))
      .add("RevealModelUpdateArgsTag::kName", quoted(RevealModelUpdateArgsTag::kName))
      .done();
}

}  // namespace

int main() {
  std::cout << Json::object()
                   .add("records", records_json())
                   .add("enumerations", enumerations_json())
                   .add("plain_enumerations", plain_enumerations_json())
                   .add("variants", variants_json())
                   .add("aliases", aliases_json())
                   .add("constants", constants_json())
                   .add("writes", writes_json())
                   .done()
            << '\n';
  return 0;
}
