// Transaction kinds described once for both of their Python forms:
//
//   - the build form (build_transfer_coin, ...): the caller gives a sender
//     address, object references, amounts in shannons and an optional gas
//     reference; the awaitable resolves to the unsigned transaction's BCS
//     bytes;
//   - the signing form (transfer_coin, ...): the caller gives a Keypair and
//     amounts in whole coins; the client chooses coins and looks up object
//     references itself, signs, executes, waits for the checkpoint; the
//     awaitable resolves to None.
//
// A description names the kind, its two methods and its fields in parameter
// order; each field says where its value goes in the kind and what parameter
// it is in each form. The method table (client_table.h) stays the only source
// of signatures: every parameter name in a description is looked up in the
// table at compile time, and a description that misses a parameter, names one
// the method does not have, or lists them out of order does not build.
//
//   struct TransferCoinDescription {
//     using Kind = types::kind::TransferCoin;
//     static constexpr std::string_view kBuildMethod = "build_transfer_coin";
//     static constexpr std::string_view kSigningMethod = "transfer_coin";
//     static constexpr auto kFields = std::tuple{
//         same<AddressParam, &Kind::recipient>("recipient"),
//         chosen_coin<&Kind::coin>("coin"),
//         coin_amount<AmountInSigning::Required, &Kind::amount>("amount")};
//   };
//   VORN_PY_METHOD(VornClientClass, build_transfer_coin, &build_form<TransferCoinDescription>)
//   VORN_PY_METHOD(VornClientClass, transfer_coin, &signing_form<TransferCoinDescription>)
//
// How a call runs. In the wrapper, on the calling thread (every failure is
// raised by the call itself and nothing is sent):
//   1. the build form extracts `sender` first; the signing form casts and
//      borrows `signer` before anything else (TypeError "argument 'signer':
//      '{}' object cannot be converted to 'Keypair'");
//   2. every field's argument is extracted in parameter order, the first
//      TypeError ("argument '{}': {}") or OverflowError raised at once; an
//      object reference (and `gas`) accepts any object here;
//   3. the signing form copies the client's handles and the signer's key (the
//      copy is wiped whenever it is released: on any later failure, when no
//      event loop runs, at the end of the body);
//   4. the values are converted in parameter order (`sender` first, the build
//      form's `gas` last): ValueError with the parser's text, or the TypeError
//      or OverflowError of an object reference's field; then the signing form
//      turns its amounts from whole coins into shannons (ValueError
//      kInvalidCoinAmountText);
// and in the body, on a runtime worker:
//   5. the signing form fetches what the client chooses (the sender's coin of
//      the greatest balance, the current references of the given ids);
//   6. the kind is filled, completed with the sender and gas
//      (VornClient::build_transaction_data: the given gas, or the sender's
//      coin of the greatest balance) and either encoded (bytes) or signed and
//      executed under the kind's name as label (None).
//
// The fields read their arguments by the parameter classes of
// client_argument_readers.h in two steps (every extraction, then every
// conversion). The pieces below the declarative part (the signer cast,
// auto_fetch_coin, auto_fetch_object_ref, transaction_bytes, execute_signed)
// serve methods whose steps go beyond a description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "python/binding/args.h"
#include "python/binding/borrow.h"
#include "python/binding/bridge.h"
#include "python/binding/byte_input.h"
#include "python/binding/from_python.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"
#include "python/client/client_argument_readers.h"
#include "python/client/client_class.h"
#include "python/client/text_parsers.h"
#include "sdk/keypair.h"
#include "sdk/vorn_client.h"
#include "types/identifiers.h"
#include "types/object.h"
#include "types/transaction.h"

namespace vorn::python {

// ---- the signer ---------------------------------------------------------------

// The `signer` argument cast to Keypair and borrowed for the call.
class BorrowedSigner {
 public:
  // TypeError "argument 'signer': '{}' object cannot be converted to 'Keypair'"
  // for anything but a Keypair (None included).
  static PyResult<BorrowedSigner> cast(const Arg& signer);

  // An independent copy of the key, for the task; wiped when released.
  sdk::Keypair copy() const { return key_->copy(); }

 private:
  BorrowedSigner(const sdk::Keypair* key, BorrowFlag::Shared borrow) : key_(key), borrow_(std::move(borrow)) {}
  const sdk::Keypair* key_;
  BorrowFlag::Shared borrow_;
};

// The `signer` parameter: a Keypair, borrowed for the call (BorrowedSigner::cast).
struct SignerParam {
  using Extracted = BorrowedSigner;
  using Value = BorrowedSigner;
  static constexpr ConversionPass kPass = ConversionPass::Parse;
  static PyResult<Extracted> extract(const Arg& arg) { return BorrowedSigner::cast(arg); }
  static PyResult<Value> convert(Extracted signer) { return signer; }
};

// ---- what the client chooses and looks up (run in bodies) ---------------------

// The reference of the owner's coin of the greatest balance (sdk::owner_coin)
// over every page of 100 "Coin" objects: the first listed is the best until a
// later one has a strictly greater balance; an unreadable balance counts as 0.
// RuntimeError with the status text when a page fails (nothing more is read),
// "No coin found for {owner's 64 hex digits}" when the owner has no coin.
asio::awaitable<PyResult<types::ObjectRef>> auto_fetch_coin(sdk::VornClient client, types::VornAddress owner);

// The reference of the object's current version (id, version, digest),
// whatever its type and owner; RuntimeError with the status text when it
// cannot be read.
asio::awaitable<PyResult<types::ObjectRef>> auto_fetch_object_ref(sdk::VornClient client, types::ObjectID id);

// The end of a build body: the transaction data of `kind` for `sender` with
// `gas` (or the sender's coin of the greatest balance; "Data error: ..." as
// RuntimeError), encoded; the result is its bytes.
asio::awaitable<OperationOutcome> transaction_bytes(sdk::VornClient client, types::TransactionKind kind,
                                                    types::VornAddress sender, std::optional<types::ObjectRef> gas);

// The end of a signing body: the transaction data of `kind` for the signer's
// address with the sender's coin of the greatest balance as gas, signed,
// executed and confirmed by VornClient::sign_and_execute with the kind's name
// as label ("Transaction failed: {Kind} failed: ..." and the other SDK texts
// as RuntimeError); the result is None.
asio::awaitable<OperationOutcome> execute_signed(sdk::VornClient client, types::TransactionKind kind,
                                                 sdk::Keypair signer);

// ---- what the signing body fetches --------------------------------------------
//
// A fetch class turns a field's converted value into what goes into the kind:
//   using Fetched = ...;
//   static asio::awaitable<PyResult<Fetched>> fetch(const sdk::VornClient&,
//                                                 const types::VornAddress& sender, Value);
// Unchanged (the value itself) makes no call. The fields are fetched one
// after another, in field order; the first failure ends the body.

struct Unchanged {};

// The sender's coin of the greatest balance (auto_fetch_coin).
struct ChosenCoin {
  using Fetched = types::ObjectRef;
  static asio::awaitable<PyResult<types::ObjectRef>> fetch(const sdk::VornClient& client,
                                                           const types::VornAddress& sender, std::monostate);
};

// A list of one coin: the sender's coin of the greatest balance.
struct ChosenCoinList {
  using Fetched = std::vector<types::ObjectRef>;
  static asio::awaitable<PyResult<std::vector<types::ObjectRef>>> fetch(const sdk::VornClient& client,
                                                                        const types::VornAddress& sender,
                                                                        std::monostate);
};

// The current reference of the object with the given id.
struct ReferenceOfId {
  using Fetched = types::ObjectRef;
  static asio::awaitable<PyResult<types::ObjectRef>> fetch(const sdk::VornClient& client,
                                                           const types::VornAddress& sender, types::ObjectID id);
};

// The current reference of each id, read strictly one after another, in
// list order; the first failure drops what was read.
struct ReferencesOfIds {
  using Fetched = std::vector<types::ObjectRef>;
  static asio::awaitable<PyResult<std::vector<types::ObjectRef>>> fetch(const sdk::VornClient& client,
                                                                        const types::VornAddress& sender,
                                                                        std::vector<types::ObjectID> ids);
};

// ---- fields -------------------------------------------------------------------

// Where a value goes in a kind: the member reached through `Members` in turn
// (`&Kind::recipient`, or `&Kind::value, &ClaimRewardsArgs::target_id`).
template <auto... Members>
struct At {
  template <class Kind>
  static auto& in(Kind& kind) {
    return (kind.*....*Members);
  }
};

// One field of a kind: its place, its parameter class in each form (with
// the name of that parameter, empty for NoParameter) and what the signing
// body fetches for it.
template <class PlaceT, class BuildParamT, class SigningParamT, class SigningFetchT = Unchanged>
struct Field {
  using Place = PlaceT;
  using BuildParam = BuildParamT;
  using SigningParam = SigningParamT;
  using SigningFetch = SigningFetchT;
  std::string_view build_name;
  std::string_view signing_name;
};

// A parameter of the same name and class in both forms.
template <class Param, auto... Members>
constexpr Field<At<Members...>, Param, Param> same(std::string_view name) {
  return {name, name};
}

// A coin given as a reference to the build form, chosen by the signing form.
template <auto... Members>
constexpr Field<At<Members...>, ObjectRefParam, NoParameter, ChosenCoin> chosen_coin(std::string_view build_name) {
  return {build_name, {}};
}

// Coins given as references to the build form; the signing form puts the one
// coin it chooses into the list.
template <auto... Members>
constexpr Field<At<Members...>, ObjectRefListParam, NoParameter, ChosenCoinList> chosen_coins(
    std::string_view build_name) {
  return {build_name, {}};
}

// An object given as a reference to the build form and by its id to the
// signing form, which looks its reference up.
template <auto... Members>
constexpr Field<At<Members...>, ObjectRefParam, ObjectIdParam, ReferenceOfId> reference_by_id(
    std::string_view build_name, std::string_view signing_name) {
  return {build_name, signing_name};
}

// Objects given as references to the build form and by their ids to the
// signing form, which looks their references up one by one.
template <auto... Members>
constexpr Field<At<Members...>, ObjectRefListParam, ObjectIdListParam, ReferencesOfIds> references_by_ids(
    std::string_view build_name, std::string_view signing_name) {
  return {build_name, signing_name};
}

enum class AmountInSigning { Required, Optional };

// An optional amount: shannons (an int, None for absent) in the build form,
// whole coins in the signing form, where it is required or optional.
template <AmountInSigning Presence, auto... Members>
constexpr auto coin_amount(std::string_view name) {
  using SigningParam =
      std::conditional_t<Presence == AmountInSigning::Required, CoinAmountParam, Optional<CoinAmountParam>>;
  return Field<At<Members...>, Optional<U64Param>, SigningParam>{name, name};
}

// A list of amounts: shannons in the build form, whole coins in the signing form.
template <auto... Members>
constexpr Field<At<Members...>, U64ListParam, CoinAmountListParam> coin_amounts(std::string_view name) {
  return {name, name};
}

// ---- the two forms ------------------------------------------------------------

enum class Form { Build, Signing };

namespace kinds_detail {

template <class D>
using FieldsOf = std::remove_cvref_t<decltype(D::kFields)>;
template <class D>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<FieldsOf<D>>;
template <class D, std::size_t I>
using FieldAt = std::tuple_element_t<I, FieldsOf<D>>;

template <Form F, class Fld>
using ParamOf = std::conditional_t<F == Form::Build, typename Fld::BuildParam, typename Fld::SigningParam>;

template <Form F, class D>
constexpr std::string_view method_of() {
  if constexpr (F == Form::Build) {
    return D::kBuildMethod;
  } else {
    return D::kSigningMethod;
  }
}

template <Form F, class D, std::size_t I>
constexpr std::string_view name_of() {
  if constexpr (F == Form::Build) {
    return std::get<I>(D::kFields).build_name;
  } else {
    return std::get<I>(D::kFields).signing_name;
  }
}

// The parameter position of field I in form F (only for fields with a parameter).
template <Form F, class D, std::size_t I>
consteval std::size_t param_of() {
  return param_index(VornClientClass::kSpec, method_of<F, D>(), name_of<F, D, I>());
}

// True when the fields name every parameter of the form's method but the
// form's own (sender and gas, or signer) exactly once, in signature order.
template <Form F, class D>
consteval bool fields_match_signature() {
  constexpr std::string_view method = method_of<F, D>();
  const Signature& sig = VornClientClass::kSpec.methods[method_index(VornClientClass::kSpec, method)].sig;
  std::size_t next = 0;
  std::size_t named = 0;
  bool in_order = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       constexpr std::string_view name = name_of<F, D, I>();
       if constexpr (!name.empty()) {
         constexpr std::size_t index = param_of<F, D, I>();
         if (index < next) in_order = false;
         next = index + 1;
         ++named;
       }
     }()),
     ...);
  }(std::make_index_sequence<kFieldCount<D>>());
  std::size_t own = F == Form::Build ? 2 : 1;
  return in_order && named + own == sig.count;
}

template <Form F, class D, std::size_t... I>
auto extracted_tuple(std::index_sequence<I...>) -> std::tuple<typename ParamOf<F, FieldAt<D, I>>::Extracted...>;
template <Form F, class D, std::size_t... I>
auto value_tuple(std::index_sequence<I...>) -> std::tuple<typename ParamOf<F, FieldAt<D, I>>::Value...>;

template <Form F, class D>
using Extracted = decltype(extracted_tuple<F, D>(std::make_index_sequence<kFieldCount<D>>()));
template <Form F, class D>
using Values = decltype(value_tuple<F, D>(std::make_index_sequence<kFieldCount<D>>()));

// Every field's argument extracted in field (= parameter) order; the first
// failure is returned.
template <Form F, class D>
PyResult<Extracted<F, D>> extract_fields(const Args& args) {
  Extracted<F, D> out;
  std::optional<PyError> failure;
  auto step = [&]<std::size_t I>() -> bool {
    using Param = ParamOf<F, FieldAt<D, I>>;
    constexpr std::string_view name = name_of<F, D, I>();
    if constexpr (!name.empty()) {
      PyResult<typename Param::Extracted> r = Param::extract(args.at(param_of<F, D, I>()));
      if (!r.ok()) {
        failure.emplace(std::move(r).error());
        return false;
      }
      std::get<I>(out) = std::move(r).value();
    }
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>((step.template operator()<I>() && ...));
  }(std::make_index_sequence<kFieldCount<D>>());
  if (failure) return base::fail(std::move(*failure));
  return out;
}

// Every value converted: the Parse pass in field order, then the Amount pass.
template <Form F, class D>
PyResult<Values<F, D>> convert_fields(Extracted<F, D> extracted) {
  Values<F, D> out;
  std::optional<PyError> failure;
  auto step = [&]<std::size_t I>(ConversionPass pass) -> bool {
    using Param = ParamOf<F, FieldAt<D, I>>;
    if (Param::kPass != pass) return true;
    PyResult<typename Param::Value> r = Param::convert(std::move(std::get<I>(extracted)));
    if (!r.ok()) {
      failure.emplace(std::move(r).error());
      return false;
    }
    std::get<I>(out) = std::move(r).value();
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>((step.template operator()<I>(ConversionPass::Parse) && ...) &&
                      (step.template operator()<I>(ConversionPass::Amount) && ...));
  }(std::make_index_sequence<kFieldCount<D>>());
  if (failure) return base::fail(std::move(*failure));
  return out;
}

// A value put in its place; bytes become the kind's byte vector there, in
// the body (a held `bytes` object is copied off the calling thread).
template <class Place, class Value>
void put(Place& place, Value&& value) {
  place = std::forward<Value>(value);
}
inline void put(types::ByteVector& place, ByteInput&& value) { place = std::move(value).into_vector(); }
inline void put(std::optional<types::ByteVector>& place, std::optional<ByteInput>&& value) {
  if (value) place = std::move(*value).into_vector();
}

// The kind filled with one value per field, in field order.
template <class D, class Tuple>
types::TransactionKind fill_kind(Tuple values) {
  typename D::Kind kind{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (put(FieldAt<D, I>::Place::in(kind), std::move(std::get<I>(values))), ...);
  }(std::make_index_sequence<kFieldCount<D>>());
  return types::TransactionKind{std::move(kind)};
}

template <class Fetch, class Value>
struct FetchedType {
  using type = Value;
};
template <class Fetch, class Value>
  requires(!std::is_same_v<Fetch, Unchanged>)
struct FetchedType<Fetch, Value> {
  using type = typename Fetch::Fetched;
};

template <class D, std::size_t... I>
auto fetched_tuple(std::index_sequence<I...>) -> std::tuple<
    typename FetchedType<typename FieldAt<D, I>::SigningFetch, typename FieldAt<D, I>::SigningParam::Value>::type...>;
template <class D>
using Fetched = decltype(fetched_tuple<D>(std::make_index_sequence<kFieldCount<D>>()));

// Fields I and later fetched into `out`, one after another.
template <class D, std::size_t I>
asio::awaitable<base::Status<PyError>> fetch_from(const sdk::VornClient& client, const types::VornAddress& sender,
                                                  Values<Form::Signing, D>& values, Fetched<D>& out) {
  if constexpr (I == kFieldCount<D>) {
    co_return base::ok_unit;
  } else {
    using Fetch = typename FieldAt<D, I>::SigningFetch;
    if constexpr (std::is_same_v<Fetch, Unchanged>) {
      std::get<I>(out) = std::move(std::get<I>(values));
    } else {
      auto fetched = co_await Fetch::fetch(client, sender, std::move(std::get<I>(values)));
      if (!fetched.ok()) co_return base::fail(std::move(fetched).error());
      std::get<I>(out) = std::move(fetched).value();
    }
    co_return co_await fetch_from<D, I + 1>(client, sender, values, out);
  }
}

}  // namespace kinds_detail

// The build form of description D: a method body for VORN_PY_METHOD.
template <class D>
PyResult<Operation> build_form(const ClientState& state, const Args& args) {
  using namespace kinds_detail;
  static_assert(fields_match_signature<Form::Build, D>(),
                "the fields must name the build method's parameters, in order");
  constexpr std::size_t kSender = param_index(VornClientClass::kSpec, D::kBuildMethod, "sender");
  constexpr std::size_t kGas = param_index(VornClientClass::kSpec, D::kBuildMethod, "gas");
  VORN_TRY(AddressParam::Extracted sender_text, AddressParam::extract(args.at(kSender)));
  using FieldsExtracted = Extracted<Form::Build, D>;
  using FieldValues = Values<Form::Build, D>;
  using Gas = Optional<ObjectRefParam>;
  VORN_TRY(FieldsExtracted extracted, (extract_fields<Form::Build, D>(args)));
  VORN_TRY(Gas::Extracted gas_object, Gas::extract(args.at(kGas)));
  VORN_TRY(types::VornAddress sender, AddressParam::convert(std::move(sender_text)));
  VORN_TRY(FieldValues values, (convert_fields<Form::Build, D>(std::move(extracted))));
  VORN_TRY(std::optional<types::ObjectRef> gas, Gas::convert(std::move(gas_object)));
  return Operation([client = client_for_gas(state, gas), sender, gas,
                    values = std::move(values)]() mutable -> asio::awaitable<OperationOutcome> {
    co_return co_await transaction_bytes(client, fill_kind<D>(std::move(values)), sender, gas);
  });
}

// The signing form of description D: a method body for VORN_PY_METHOD.
template <class D>
PyResult<Operation> signing_form(const ClientState& state, const Args& args) {
  using namespace kinds_detail;
  static_assert(fields_match_signature<Form::Signing, D>(),
                "the fields must name the signing method's parameters, in order");
  constexpr std::size_t kSigner = param_index(VornClientClass::kSpec, D::kSigningMethod, "signer");
  VORN_TRY(BorrowedSigner signer, read<SignerParam>(args.at(kSigner)));
  using FieldsExtracted = Extracted<Form::Signing, D>;
  using FieldValues = Values<Form::Signing, D>;
  VORN_TRY(FieldsExtracted extracted, (extract_fields<Form::Signing, D>(args)));
  sdk::Keypair key = signer.copy();
  VORN_TRY(FieldValues values, (convert_fields<Form::Signing, D>(std::move(extracted))));
  // The call's place in the full node's queue, once nothing can fail here.
  sdk::VornClient client = ordered_client(state);
  return Operation([client = std::move(client), key = std::move(key),
                    values = std::move(values)]() mutable -> asio::awaitable<OperationOutcome> {
    types::VornAddress sender = key.address();
    Fetched<D> fetched;
    base::Status<PyError> all = co_await fetch_from<D, 0>(client, sender, values, fetched);
    if (!all.ok()) co_return base::fail(std::move(all).error());
    co_return co_await execute_signed(client, fill_kind<D>(std::move(fetched)), std::move(key));
  });
}

}  // namespace vorn::python
