// The ledger queries of VornClient: objects, balances, transactions and
// checkpoints, and the raw-transaction methods.
//
// Each body parses its texts and bytes first (a malformed one, or a
// transaction without a faithful wire form, is a ValueError before any lock
// is awaited or anything is sent), then awaits one operation
// of the SDK client (a failure is a RuntimeError with the status text), and
// only then, with the client's lock released, builds its result.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/wire_checked.h"
#include "python/client/amount.h"
#include "python/client/client_argument_readers.h"
#include "python/client/client_class.h"
#include "python/client/result_records.h"
#include "python/client/text_parsers.h"
#include "types/checkpoint.h"
#include "types/codec.h"
#include "types/effects.h"
#include "types/envelope.h"
#include "types/transaction.h"

namespace vorn::python {
namespace {

using Cls = VornClientClass;

// An object as Python sees it: its own attributes, then id, version and
// digest of its reference (computed here, on the worker). Contents without an
// id have no reference: RuntimeError.
PyResult<types::Value> object_value(const types::Object& object) {
  // A failure of object_value_with_reference, such as contents that hold no id, becomes a
  // RuntimeError carrying that layer's text, as the node's own failures do.
  base::Result<types::Value> value = object_value_with_reference(object.inner());
  if (!value.ok()) return base::fail(runtime_error_from(value.error()));
  return std::move(value).value();
}

// Shared by both get_object forms; VORN_TRY turns a conversion error into a failed outcome, so the
// body can co_return the outcome as it stands.
OperationOutcome object_outcome(const types::Object& object) {
  VORN_TRY(types::Value value, object_value(object));
  return OperationResult(std::move(value));
}

// Effects as Python sees them: a namespace whose single attribute V1 holds
// the fields.
OperationResult effects_result(const types::TransactionEffects& effects) {
  // types::readable hands back a value tree directly, with no error to report, so unlike the
  // checkpoint rendering this gives a plain result.
  return OperationResult(types::readable(effects));
}

// A certified checkpoint: a namespace of `data` (the summary) and
// `auth_signature`.
OperationOutcome checkpoint_outcome(const types::CertifiedCheckpointSummary& checkpoint) {
  // The certified summary's rendering can fail; that error becomes a RuntimeError, as it does for
  // objects.
  base::Result<types::Value> value = types::readable_certified_checkpoint_summary(checkpoint);
  if (!value.ok()) return base::fail(runtime_error_from(value.error()));
  return OperationResult(std::move(value).value());
}

// The id is read as a text view now, at the call, and copied into the body, which runs after this
// function has returned; it is parsed only in the body.
PyResult<Operation> get_object(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view object_id, read<TextViewParam>(VORN_CLIENT_ARG(args, get_object, object_id)));
  return Operation([client = ordered_client(state),
                    object_id = std::string(object_id)]() -> asio::awaitable<OperationOutcome> {
    // parse_object_id already gives a Python error, so it is passed on as is, whereas the digest
    // parsers below go through value_error_from.
    auto id = parse_object_id(object_id);
    if (!id.ok()) co_return base::fail(std::move(id).error());
    // std::nullopt leaves the version unpinned; get_object_with_version passes its own version
    // through the same client call.
    auto object = co_await client.call(&client::Client::get_object, id.value(), std::nullopt);
    if (!object.ok()) co_return base::fail(runtime_error_from(object.error()));
    co_return object_outcome(object.value());
  });
}

PyResult<Operation> get_object_with_version(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view object_id, read<TextViewParam>(VORN_CLIENT_ARG(args, get_object_with_version, object_id)));
  // The version is read as an unsigned 64-bit integer at the call, so a bad version fails before
  // any operation exists.
  VORN_TRY(std::uint64_t version, read<U64Param>(VORN_CLIENT_ARG(args, get_object_with_version, version)));
  return Operation([client = ordered_client(state), object_id = std::string(object_id),
                    version]() -> asio::awaitable<OperationOutcome> {
    auto id = parse_object_id(object_id);
    if (!id.ok()) co_return base::fail(std::move(id).error());
    auto object = co_await client.call(&client::Client::get_object, id.value(), version);
    if (!object.ok()) co_return base::fail(runtime_error_from(object.error()));
    co_return object_outcome(object.value());
  });
}

PyResult<Operation> get_balance(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view address, read<TextViewParam>(VORN_CLIENT_ARG(args, get_balance, address)));
  return Operation([client = ordered_client(state),
                    address = std::string(address)]() -> asio::awaitable<OperationOutcome> {
    // The address is parsed in the body; a malformed one fails there, and its error is passed on
    // unchanged, as parse_object_id's errors are.
    auto owner = parse_address(address);
    if (!owner.ok()) co_return base::fail(std::move(owner).error());
    auto balance = co_await client.call(&client::Client::get_balance, owner.value());
    if (!balance.ok()) co_return base::fail(runtime_error_from(balance.error()));
    // The node reports the balance in shannons; coins_from_shannons gives the coin amount that
    // Python receives.
    co_return OperationResult(types::Value(coins_from_shannons(balance.value())));
  });
}

// The owner's objects, page after page. A limit is both the page size and a
// cap on the total, tested after each object; a limit of 0 asks for nothing.
PyResult<Operation> list_owned_objects(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view owner, read<TextViewParam>(VORN_CLIENT_ARG(args, list_owned_objects, owner)));
  VORN_TRY(std::optional<std::string> object_type,
           read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_owned_objects, object_type)));
  VORN_TRY(std::optional<std::uint32_t> limit,
           read<Optional<U32Param>>(VORN_CLIENT_ARG(args, list_owned_objects, limit)));
  // This listing asks ordered_client for sdk::LockMode::read, while the other queries here take
  // its default mode.
  return Operation([client = ordered_client(state, sdk::LockMode::read), owner = std::string(owner),
                    object_type = std::move(object_type), limit]() -> asio::awaitable<OperationOutcome> {
    // The owner text goes into the query unparsed, and the limit is passed on as the page size;
    // the type filter is filled in below once it has parsed.
    client::OwnedObjectQuery query{owner, std::nullopt, limit};
    if (object_type) {
      auto kind = parse_object_type_filter(*object_type);
      if (!kind.ok()) co_return base::fail(std::move(kind).error());
      query.object_type = kind.value();
    }
    types::List objects;
    // A limit of 0 returns an empty list before the stream is opened, so nothing is sent; an
    // absent limit compares unequal to 0 and lists everything.
    if (limit == 0u) co_return OperationResult(types::Value(std::move(objects)));

    client::OwnedCoreObjectStream stream = co_await client.list_owned_objects(std::move(query));
    for (;;) {
      // next() yields nothing once the stream is exhausted; each item it does yield is a result,
      // either an object or an error.
      std::optional<client::OwnedCoreObjectStream::Item> item = co_await stream.next();
      if (!item) break;
      // A failed item ends the whole listing: the objects gathered so far are dropped and a
      // RuntimeError is raised.
      if (!item->ok()) co_return base::fail(runtime_error_from(item->error()));
      PyResult<types::Value> object = object_value(item->value());
      if (!object.ok()) co_return base::fail(std::move(object).error());
      objects.items.push_back(std::move(object).value());
      // The cap is tested after each object, so the loop stops as soon as the limit is reached:
      // with a limit of 5, the fifth object ends it even partway through a page.
      if (limit && objects.items.size() >= *limit) break;
    }
    co_return OperationResult(types::Value(std::move(objects)));
  });
}

PyResult<Operation> get_transaction(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view digest, read<TextViewParam>(VORN_CLIENT_ARG(args, get_transaction, digest)));
  return Operation([client = ordered_client(state),
                    digest = std::string(digest)]() -> asio::awaitable<OperationOutcome> {
    // TransactionDigest::from_str reports a library error, which value_error_from turns into a
    // ValueError.
    auto parsed = types::TransactionDigest::from_str(digest);
    if (!parsed.ok()) co_return base::fail(value_error_from(parsed.error()));
    auto transaction = co_await client.call(&client::Client::get_transaction, parsed.value());
    if (!transaction.ok()) co_return base::fail(runtime_error_from(transaction.error()));
    // Only the effects of the fetched transaction are returned; its other parts are dropped.
    co_return effects_result(transaction.value().effects);
  });
}

PyResult<Operation> get_latest_checkpoint(const ClientState& state, const Args&) {
  return Operation([client = ordered_client(state)]() -> asio::awaitable<OperationOutcome> {
    // std::nullopt names no sequence number; get_checkpoint_summary passes one to the same call,
    // and both convert through checkpoint_outcome.
    auto checkpoint = co_await client.call(&client::Client::get_checkpoint, std::nullopt);
    if (!checkpoint.ok()) co_return base::fail(runtime_error_from(checkpoint.error()));
    co_return checkpoint_outcome(checkpoint.value());
  });
}

PyResult<Operation> get_checkpoint_summary(const ClientState& state, const Args& args) {
  VORN_TRY(std::uint64_t sequence_number,
           read<U64Param>(VORN_CLIENT_ARG(args, get_checkpoint_summary, sequence_number)));
  return Operation([client = ordered_client(state), sequence_number]() -> asio::awaitable<OperationOutcome> {
    auto checkpoint = co_await client.call(&client::Client::get_checkpoint, sequence_number);
    if (!checkpoint.ok()) co_return base::fail(runtime_error_from(checkpoint.error()));
    co_return checkpoint_outcome(checkpoint.value());
  });
}

// Submits the bytes of a signed transaction as they decode; the effects are
// returned whatever execution status they report, without a checkpoint wait.
PyResult<Operation> execute_transaction(const ClientState& state, const Args& args) {
  // The bytes are taken at the call and moved into the body, which holds them until the decode;
  // nothing is decoded before the body runs.
  VORN_TRY(ByteInput tx_bytes, read<ByteInputParam>(VORN_CLIENT_ARG(args, execute_transaction, tx_bytes)));
  return Operation([client = ordered_client(state),
                    tx_bytes = std::move(tx_bytes)]() -> asio::awaitable<OperationOutcome> {
    // BCS-decodes the signed transaction; bytes that do not decode are a ValueError with the
    // decoder's text.
    auto transaction = types::from_bcs<types::SignedTransaction>(tx_bytes.view());
    if (!transaction.ok()) co_return base::fail(value_error_from(transaction.error()));
    // WireChecked wraps the decoded transaction; its check() result is tested first and, when it
    // has failed, read again for the error, and only the wrapper is moved into the call.
    client::WireChecked checked(std::move(transaction).value());
    if (!checked.check().ok()) co_return base::fail(value_error_from(checked.check().error()));
    auto executed = co_await client.call(&client::Client::execute_transaction, std::move(checked));
    if (!executed.ok()) co_return base::fail(runtime_error_from(executed.error()));
    co_return effects_result(executed.value().effects);
  });
}

PyResult<Operation> simulate_transaction(const ClientState& state, const Args& args) {
  VORN_TRY(ByteInput tx_data_bytes, read<ByteInputParam>(VORN_CLIENT_ARG(args, simulate_transaction, tx_data_bytes)));
  return Operation([client = ordered_client(state),
                    tx_data_bytes = std::move(tx_data_bytes)]() -> asio::awaitable<OperationOutcome> {
    // Unlike execute_transaction, these bytes are the unsigned TransactionData, decoded and
    // wire-checked the same way.
    auto data = types::from_bcs<types::TransactionData>(tx_data_bytes.view());
    if (!data.ok()) co_return base::fail(value_error_from(data.error()));
    client::WireChecked checked(std::move(data).value());
    if (!checked.check().ok()) co_return base::fail(value_error_from(checked.check().error()));
    auto simulated = co_await client.call(&client::Client::simulate_transaction, std::move(checked));
    if (!simulated.ok()) co_return base::fail(runtime_error_from(simulated.error()));
    co_return effects_result(simulated.value().effects);
  });
}

}  // namespace

// The array is static, so the span returned stays valid for the program's life; each
// VORN_PY_METHOD entry pairs a method of the client class with the function that reads its
// arguments and builds its operation.
std::span<const MethodEntry> ledger_query_methods() {
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, get_balance, &get_balance),
      VORN_PY_METHOD(Cls, get_object, &get_object),
      VORN_PY_METHOD(Cls, execute_transaction, &execute_transaction),
      VORN_PY_METHOD(Cls, get_transaction, &get_transaction),
      VORN_PY_METHOD(Cls, simulate_transaction, &simulate_transaction),
      VORN_PY_METHOD(Cls, get_latest_checkpoint, &get_latest_checkpoint),
      VORN_PY_METHOD(Cls, get_checkpoint_summary, &get_checkpoint_summary),
      VORN_PY_METHOD(Cls, get_object_with_version, &get_object_with_version),
      VORN_PY_METHOD(Cls, list_owned_objects, &list_owned_objects),
  };
  return kMethods;
}

}  // namespace vorn::python
