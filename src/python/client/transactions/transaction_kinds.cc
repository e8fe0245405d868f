/*
 * Implements the signer cast and the coroutine steps that the build and signing bodies run on a
 * runtime worker. The steps are choosing the sender's coin, reading an object's current reference,
 * encoding unsigned transaction data, and signing and executing a kind. The fetch classes wrap the
 * two lookups so a signing body can fill its coin and reference fields one after another. Each
 * lookup turns its failure into a Python error and stops there. transaction_bytes ends a build
 * body and execute_signed ends a signing body.
 */
#include "python/client/transactions/transaction_kinds.h"

#include "python/binding/from_python.h"
#include "python/client/amount.h"
#include "python/client/error_texts.h"
#include "python/client/field_extraction.h"
#include "python/client/text_parsers.h"
#include "python/keypair/keypair_class.h"
#include "sdk/gas_choice.h"
#include "sdk/owner_coins.h"
#include "types/codec.h"

namespace vorn::python {

// An absent argument (null object) is treated as None, so it fails the Keypair cast like any other
// non-Keypair, and the error carries the parameter's name.
PyResult<BorrowedSigner> BorrowedSigner::cast(const Arg& signer) {
  PyObject* obj = signer.object() == nullptr ? Py_None : signer.object();
  PyResult<Instance<sdk::Keypair>*> instance = cast_instance<KeypairClass>(obj);
  if (!instance.ok()) return base::fail(std::move(instance).error().for_argument(signer.name()));
  // The shared borrow is taken before the key pointer is kept, and it stays inside the returned
  // BorrowedSigner for as long as that object lives; a failed borrow is returned unchanged.
  VORN_TRY(BorrowFlag::Shared borrow, (*instance)->borrow.borrow_shared());
  return BorrowedSigner(&(*instance)->payload, std::move(borrow));
}

// ---- bodies ----

asio::awaitable<PyResult<types::ObjectRef>> auto_fetch_coin(sdk::VornClient client, types::VornAddress owner) {
  // The listing has three outcomes: an error, an empty optional when the owner has no coin, or the
  // chosen coin's reference.
  sdk::CoinListing coin = co_await sdk::owner_coin(std::move(client), owner, sdk::CoinChoice::largest);
  if (!coin.ok()) {
    const sdk::CoinListingError& error = coin.error();
    // Only a Listing error keeps its text as a plain RuntimeError; every other kind is first
    // wrapped as an sdk::Error data error and converted like any SDK error.
    if (error.kind() == sdk::CoinListingError::Kind::Listing) co_return base::fail(PyError::runtime(error.text()));
    co_return base::fail(runtime_error_from(sdk::Error::data(error.text())));
  }
  // The message is kNoCoinText followed directly by the owner's address text.
  if (!*coin) co_return base::fail(PyError::runtime(std::string(kNoCoinText) + owner.to_string()));
  co_return **coin;
}

asio::awaitable<PyResult<types::ObjectRef>> auto_fetch_object_ref(sdk::VornClient client, types::ObjectID id) {
  // No version is passed, and the reference is computed from whichever object the node returns, so
  // it matches that version.
  base::Result<types::Object, net::Status> object = co_await client.call(&client::Client::get_object, id, std::nullopt);
  if (!object.ok()) co_return base::fail(runtime_error_from(object.error()));
  auto reference = object->compute_object_reference();
  if (!reference.ok()) co_return base::fail(runtime_error_from(reference.error()));
  co_return *reference;
}

asio::awaitable<OperationOutcome> transaction_bytes(sdk::VornClient client, types::TransactionKind kind,
                                                    types::VornAddress sender, std::optional<types::ObjectRef> gas) {
  base::Result<types::TransactionData, sdk::Error> data = co_await client.build_transaction_data(std::move(kind),
                                                                                                 sender, gas);
  if (!data.ok()) co_return base::fail(runtime_error_from(data.error()));
  // Encoding can fail even after the data was built; that failure is also a RuntimeError.
  auto bytes = types::try_to_bcs(*data);
  if (!bytes.ok()) co_return base::fail(runtime_error_from(bytes.error()));
  co_return OperationResult(types::Value(types::Bytes{std::move(bytes).value()}));
}

asio::awaitable<OperationOutcome> execute_signed(sdk::VornClient client, types::TransactionKind kind,
                                                 sdk::Keypair signer) {
  base::Result<types::TransactionEffects, sdk::Error> effects =
      co_await client.sign_and_execute_kind(std::move(kind), std::move(signer));
  if (!effects.ok()) {
    // Error::bcs is the one SDK error about the caller's own data (a
    // transaction without a faithful wire form, refused before anything is
    // sent): a ValueError with its text. Every other SDK error is a RuntimeError.
    if (effects.error().kind() == sdk::ErrorKind::Bcs) co_return base::fail(value_error_from(effects.error()));
    co_return base::fail(runtime_error_from(effects.error()));
  }
  // The effects are dropped; a successful execution resolves to an empty Value.
  co_return OperationResult(types::Value());
}

// ---- fetches ----

asio::awaitable<PyResult<types::ObjectRef>> ChosenCoin::fetch(const sdk::VornClient& client,
                                                              const types::VornAddress& sender, std::monostate) {
  // The monostate stands for a field with no signing parameter, so only the sender drives the
  // choice.
  co_return co_await auto_fetch_coin(client, sender);
}

asio::awaitable<PyResult<std::vector<types::ObjectRef>>> ChosenCoinList::fetch(const sdk::VornClient& client,
                                                                               const types::VornAddress& sender,
                                                                               std::monostate) {
  // This is the same choice as ChosenCoin, wrapped in a one-element list; an error is passed
  // through unchanged.
  PyResult<types::ObjectRef> coin = co_await auto_fetch_coin(client, sender);
  if (!coin.ok()) co_return base::fail(std::move(coin).error());
  co_return std::vector<types::ObjectRef>{*coin};
}

asio::awaitable<PyResult<types::ObjectRef>> ReferenceOfId::fetch(const sdk::VornClient& client,
                                                                 const types::VornAddress&, types::ObjectID id) {
  // The sender is ignored; only the id matters.
  co_return co_await auto_fetch_object_ref(client, id);
}

asio::awaitable<PyResult<std::vector<types::ObjectRef>>> ReferencesOfIds::fetch(const sdk::VornClient& client,
                                                                                const types::VornAddress&,
                                                                                std::vector<types::ObjectID> ids) {
  // An empty id list returns an empty vector without any call.
  std::vector<types::ObjectRef> out;
  out.reserve(ids.size());
  for (const types::ObjectID& id : ids) {
    PyResult<types::ObjectRef> reference = co_await auto_fetch_object_ref(client, id);
    // An early return drops the references already read.
    if (!reference.ok()) co_return base::fail(std::move(reference).error());
    out.push_back(*reference);
  }
  co_return out;
}

}  // namespace vorn::python
