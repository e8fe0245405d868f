/*
 * Converts execution errors from the wire into a client-side variant, and that variant into a core
 * failure status. Reading maps the wire kind number through kWireKinds to an alternative index.
 * kMakeClientVariant builds that alternative default-initialized, and a visitor fills the few
 * alternatives whose data comes from the wire detail. Converting to core looks up the target
 * alternative in kCoreVariantOfClient and dispatches through kToCore by runtime index. Static
 * asserts check that paired names match and that field counts agree.
 */
#include "convert/execution_error.h"

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

#include "convert/wire_text.h"

namespace vorn::convert {

namespace client_side {

std::string_view ExecutionError::name() const { return types::detail::alternative_name(value); }

}  // namespace client_side

namespace {

namespace client = client_side::execution_error;
namespace core = types::execution_failure;
using ClientVariant = client_side::ExecutionError::Variant;
using CoreVariant = types::ExecutionFailureStatus::Variant;

template <class T, class Variant, std::size_t I = 0>
constexpr std::size_t index_in() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Variant>, T>) {
    return I;
  } else {
    return index_in<T, Variant, I + 1>();
  }
}

template <class T>
constexpr std::size_t client_index = index_in<T, ClientVariant>();

// ---- wire kind to client-side variant ------------------------------------------------

struct WireKindRow {
  // Compared against the kind read from the wire as a plain int.
  int wire_kind;
  std::size_t client_variant;
};

// Every declared wire kind but 0 (unknown) and 24 (other, a message with the
// fallback "Other error"); kind 17 is not declared.
constexpr WireKindRow kWireKinds[] = {
    {1, client_index<client::InsufficientGas>},
    {2, client_index<client::InvalidOwnership>},
    {3, client_index<client::ObjectNotFound>},
    {4, client_index<client::InvalidObjectType>},
    {5, client_index<client::InvalidTransactionType>},
    {6, client_index<client::InvalidArguments>},
    {7, client_index<client::DuplicateValidator>},
    {8, client_index<client::NotAValidator>},
    {9, client_index<client::ValidatorAlreadyRemoved>},
    {10, client_index<client::AdvancedToWrongEpoch>},
    {11, client_index<client::ModelNotFound>},
    {12, client_index<client::NotModelOwner>},
    {13, client_index<client::ModelNotActive>},
    {14, client_index<client::InsufficientCoinBalance>},
    {15, client_index<client::CoinBalanceOverflow>},
    {16, client_index<client::ValidatorNotFound>},
    {18, client_index<client::StakingPoolNotFound>},
    {19, client_index<client::CannotReportOneself>},
    {20, client_index<client::ReportRecordNotFound>},
    {21, client_index<client::InputObjectDeleted>},
    {22, client_index<client::CertificateDenied>},
    {23, client_index<client::ExecutionCancelledDueToSharedObjectCongestion>},
    {25, client_index<client::ModelNotPending>},
    {26, client_index<client::ModelAlreadyInactive>},
    {27, client_index<client::ModelRevealEpochMismatch>},
    {28, client_index<client::ModelWeightsUrlMismatch>},
    {29, client_index<client::ModelNoPendingUpdate>},
    {30, client_index<client::ModelArchitectureVersionMismatch>},
    {31, client_index<client::ModelCommissionRateTooHigh>},
    {32, client_index<client::ModelMinStakeNotMet>},
    {33, client_index<client::NoActiveModels>},
    {34, client_index<client::TargetNotFound>},
    {35, client_index<client::TargetNotOpen>},
    {36, client_index<client::TargetExpired>},
    {37, client_index<client::TargetNotFilled>},
    {38, client_index<client::ChallengeWindowOpen>},
    {39, client_index<client::TargetAlreadyClaimed>},
    {40, client_index<client::ModelNotInTarget>},
    {41, client_index<client::EmbeddingDimensionMismatch>},
    {42, client_index<client::DistanceExceedsThreshold>},
    {43, client_index<client::InsufficientBond>},
    {44, client_index<client::InsufficientEmissionBalance>},
    {45, client_index<client::ChallengeWindowClosed>},
    {46, client_index<client::InsufficientChallengerBond>},
    {47, client_index<client::ChallengeNotFound>},
    {48, client_index<client::ChallengeNotPending>},
    {49, client_index<client::ChallengeExpired>},
    {50, client_index<client::InvalidChallengeResult>},
    {51, client_index<client::InvalidChallengeQuorum>},
    {52, client_index<client::DataExceedsMaxSize>},
    {53, client_index<client::ChallengeAlreadyExists>},
    {54, client_index<client::DuplicateValidatorMetadata>},
    {55, client_index<client::MissingProofOfPossession>},
    {56, client_index<client::InvalidProofOfPossession>},
};

// Kept out of kWireKinds because it is handled before the lookup, with its own fallback text.
constexpr int kOtherWireKind = 24;

// Linear scan; any number not listed, such as 0, 17 or 24, yields nullopt.
std::optional<std::size_t> client_variant_of_wire_kind(int wire_kind) {
  for (const auto& row : kWireKinds) {
    if (row.wire_kind == wire_kind) return row.client_variant;
  }
  return std::nullopt;
}

// One function per alternative index, each value-initializing alternative I; the unary + turns
// each captureless lambda into a plain function pointer so they fit one array type.
template <std::size_t... I>
constexpr auto make_client_factories(std::index_sequence<I...>) {
  return std::array<ClientVariant (*)(), sizeof...(I)>{
      +[]() -> ClientVariant { return ClientVariant(std::in_place_index<I>); }...};
}

// std::variant cannot be built from an index known only at run time, so this table is indexed by
// the value from client_variant_of_wire_kind.
constexpr auto kMakeClientVariant =
    make_client_factories(std::make_index_sequence<std::variant_size_v<ClientVariant>>{});

// The reason when the detail holds one, else the description when present,
// else the fallback. A present empty text is used as it is.
std::string reason_or_description(const rpc::ExecutionError& wire, std::string_view fallback) {
  // The detail is a oneof, so a reason and an object id never come together. Example: no reason
  // and no description give the fallback text.
  if (wire.error_details_case() == rpc::ExecutionError::kReason) return wire.reason();
  if (wire.has_description()) return wire.description();
  return std::string(fallback);
}

// The reason when the detail holds one, else "unknown".
std::string reason_text(const rpc::ExecutionError& wire) {
  // A description is not consulted here, unlike reason_or_description.
  if (wire.error_details_case() == rpc::ExecutionError::kReason) return wire.reason();
  return "unknown";
}

base::Result<types::ObjectID, TryFromProtoError> required_object_id(const rpc::ExecutionError& wire,
                                                                    std::string_view variant_name) {
  if (wire.error_details_case() != rpc::ExecutionError::kObjectId) {
    // The missing name includes the variant's kName so callers can tell which kind lacked its id;
    // the invalid case uses plain "object_id".
    return base::fail(TryFromProtoError::missing("object_id for " + std::string(variant_name)));
  }
  auto id = parse_wire_address(wire.object_id());
  if (!id.ok()) return base::fail(TryFromProtoError::invalid("object_id", id.error()));
  return types::ObjectID{*id};
}

// ---- client-side variant to core variant ---------------------------------------------

// The core variant of each client-side variant, in client-side order. The
// last one, Other, becomes the ledger error.
// The rows follow the client-side numbering.
// clang-format off
constexpr std::size_t kCoreVariantOfClient[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
    36, 37, 38, 39, 40, 42, 43, 44, 41, 35,  // client-side 35-44
    45, 46, 47, 48, 49, 50, 51, 52, 53,
    index_in<core::VornError, CoreVariant>(),
};
// clang-format on
static_assert(std::size(kCoreVariantOfClient) == std::variant_size_v<ClientVariant>);

// Each row pairs variants of the same name.
template <std::size_t... I>
constexpr bool names_pair_up(std::index_sequence<I...>) {
  return ((std::variant_alternative_t<I, ClientVariant>::kName ==
               std::variant_alternative_t<kCoreVariantOfClient[I], CoreVariant>::kName ||
           std::is_same_v<std::variant_alternative_t<I, ClientVariant>, client::Other>)&&...);
}
static_assert(names_pair_up(std::make_index_sequence<std::variant_size_v<ClientVariant>>{}));

// Assigns fields by position through the member pointers that fields() lists, so both types must
// declare corresponding fields in the same order.
template <class Core, class Client, std::size_t... F>
void copy_fields(Core& to, const Client& from, std::index_sequence<F...>) {
  [[maybe_unused]] constexpr auto to_fields = Core::fields();
  [[maybe_unused]] constexpr auto from_fields = Client::fields();
  ((to.*(std::get<F>(to_fields).member) = from.*(std::get<F>(from_fields).member)), ...);
}

template <std::size_t I>
types::ExecutionFailureStatus to_core(const std::variant_alternative_t<I, ClientVariant>& from) {
  using Client = std::variant_alternative_t<I, ClientVariant>;
  using Core = std::variant_alternative_t<kCoreVariantOfClient[I], CoreVariant>;
  // Value-initialized, so any core field not set below keeps its default.
  Core to{};
  if constexpr (std::is_same_v<Client, client::InvalidOwnership>) {
    // The wire names only the object; its id stands in for both owners.
    to.object_id = from.object_id;
    to.expected_owner = types::VornAddress{from.object_id.bytes};
    to.actual_owner = types::VornAddress{from.object_id.bytes};
  } else if constexpr (std::is_same_v<Client, client::InvalidObjectType>) {
    to.object_id = from.object_id;
    to.expected_type = types::ObjectType::Coin;
    to.actual_type = types::ObjectType::Coin;
  } else if constexpr (std::is_same_v<Client, client::DistanceExceedsThreshold>) {
    // The client keeps plain numbers, which the core stores as scalar tensors.
    to.score = types::VornTensor::scalar(from.score);
    to.threshold = types::VornTensor::scalar(from.threshold);
  } else if constexpr (std::is_same_v<Client, client::Other>) {
    // Other carries only text, which becomes a generic authority error inside a VornError.
    to.value = types::VornError{types::ledger_error::GenericAuthorityError{from.message}};
  } else {
    // Only the counts are compared; the types must still be assignable position by position.
    static_assert(std::tuple_size_v<decltype(Client::fields())> == std::tuple_size_v<decltype(Core::fields())>);
    copy_fields(to, from, std::make_index_sequence<std::tuple_size_v<decltype(Client::fields())>>{});
  }
  // The core alternative is placed by index, so its slot always agrees with kCoreVariantOfClient.
  return types::ExecutionFailureStatus{CoreVariant(std::in_place_index<kCoreVariantOfClient[I]>, std::move(to))};
}

template <std::size_t... I>
constexpr auto make_core_converters(std::index_sequence<I...>) {
  return std::array<types::ExecutionFailureStatus (*)(const ClientVariant&), sizeof...(I)>{
      +[](const ClientVariant& v) { return to_core<I>(std::get<I>(v)); }...};
}

constexpr auto kToCore = make_core_converters(std::make_index_sequence<std::variant_size_v<ClientVariant>>{});

}  // namespace

base::Result<client_side::ExecutionError, TryFromProtoError> execution_error_from_wire(
    const rpc::ExecutionError& wire) {
  // An absent kind counts as 0, which kWireKinds does not list, so it becomes Other with "Unknown
  // error".
  const int wire_kind = wire.has_kind() ? static_cast<int>(wire.kind()) : 0;
  if (wire_kind == kOtherWireKind) {
    // Kind 24 keeps the wire's reason or description, or else the fallback "Other error".
    return client_side::ExecutionError{client::Other{reason_or_description(wire, "Other error")}};
  }
  const auto variant = client_variant_of_wire_kind(wire_kind);
  // An unlisted kind, e.g. 17, is not rejected; it becomes Other, still using any reason or
  // description present.
  if (!variant) return client_side::ExecutionError{client::Other{reason_or_description(wire, "Unknown error")}};

  client_side::ExecutionError out{kMakeClientVariant[*variant]()};
  // Starts as success; only the three object-id alternatives can set a failure.
  base::Status<TryFromProtoError> filled = base::ok_unit;
  std::visit(
      [&](auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, client::InvalidOwnership> || std::is_same_v<T, client::ObjectNotFound> ||
                      std::is_same_v<T, client::InvalidObjectType>) {
          // Each of these three alternatives needs an object id in the detail, and a missing or
          // bad id fails the whole conversion.
          auto id = required_object_id(wire, T::kName);
          if (!id.ok()) {
            filled = base::fail(std::move(id).error());
          } else {
            alternative.object_id = *id;
          }
        } else if constexpr (std::is_same_v<T, client::InvalidArguments>) {
          // Unlike the reason-only alternatives, this one falls back to the description, then to
          // "Invalid arguments".
          alternative.reason = reason_or_description(wire, "Invalid arguments");
        } else if constexpr (std::is_same_v<T, client::DuplicateValidatorMetadata>) {
          // Here and for InvalidProofOfPossession, a missing reason becomes the text "unknown".
          // All alternatives not matched above keep their default fields.
          alternative.field = reason_text(wire);
        } else if constexpr (std::is_same_v<T, client::InvalidProofOfPossession>) {
          alternative.reason = reason_text(wire);
        }
      },
      out.value);
  // out is dropped when the object id could not be read.
  if (!filled.ok()) return base::fail(std::move(filled).error());
  return out;
}

types::ExecutionFailureStatus execution_failure_to_core(client_side::ExecutionError error) {
  // Dispatches on the held alternative's index to the matching entry of kToCore.
  return kToCore[error.value.index()](error.value);
}

}  // namespace vorn::convert
