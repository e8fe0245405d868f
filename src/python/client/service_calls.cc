// Scoring, administration, faucet and proxy downloads of VornClient. A call
// to a service takes its place in that service's queue when it is made (the
// proxy downloads queue nowhere).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/service_records.h"
#include "python/client/client_argument_readers.h"
#include "python/client/client_class.h"
#include "python/client/content_hashing.h"
#include "python/client/error_texts.h"
#include "python/client/field_extraction.h"
#include "python/client/text_parsers.h"
#include "sdk/crypto_utils.h"

namespace vorn::python {
namespace {

using Cls = VornClientClass;

// A list of 32-bit floats of a service reply, widened to what a Python float holds.
types::Value float_list(const std::vector<float>& values) {
  types::List list;
  list.items.reserve(values.size());
  for (float value : values) list.items.emplace_back(static_cast<double>(value));
  return types::Value(std::move(list));
}

// winner, loss_score, embedding, distance: a namespace once converted.
types::Value score_value(const net::ScoreResponse& response) {
  types::Map map;
  map.add("winner", types::Value(response.winner));
  map.add("loss_score", float_list(response.loss_score));
  map.add("embedding", float_list(response.embedding));
  map.add("distance", float_list(response.distance));
  return types::Value(std::move(map));
}

// status and coins_sent (amount, id, transfer_tx_digest each), texts as the
// faucet sent them.
types::Value gas_value(const net::GasResponse& response) {
  types::List coins;
  coins.items.reserve(response.coins_sent.size());
  for (const auto& coin : response.coins_sent) {
    types::Map entry;
    entry.add("amount", types::Value(coin.amount));
    entry.add("id", types::Value(coin.id));
    entry.add("transfer_tx_digest", types::Value(coin.transfer_tx_digest));
    coins.items.emplace_back(std::move(entry));
  }
  types::Map map;
  map.add("status", types::Value(response.status));
  map.add("coins_sent", types::Value(std::move(coins)));
  return types::Value(std::move(map));
}

PyResult<Operation> score(const ClientState& state, const Args& args) {
  // The arguments, in the order of the signature.
  VORN_TRY(std::string_view data_url, read<TextViewParam>(VORN_CLIENT_ARG(args, score, data_url)));
  // Any sequence but a str; its items are read after the data rule.
  VORN_TRY(PyObject * models, read<SequenceObjectParam>(VORN_CLIENT_ARG(args, score, models)));
  VORN_TRY(std::vector<float> embedding, read<F32ListParam>(VORN_CLIENT_ARG(args, score, target_embedding)));
  VORN_TRY(std::optional<ByteInput> data, read<Optional<BytesInputParam>>(VORN_CLIENT_ARG(args, score, data)));
  VORN_TRY(std::optional<std::string_view> data_checksum,
           read<Optional<TextViewParam>>(VORN_CLIENT_ARG(args, score, data_checksum)));
  VORN_TRY(std::optional<std::uint64_t> data_size, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, score, data_size)));
  // Omitted means 0; None is not an omission and is refused by the reader.
  VORN_TRY(std::optional<std::uint64_t> given_seed, read<IfGiven<U64Param>>(VORN_CLIENT_ARG(args, score, seed)));
  const std::uint64_t seed = given_seed.value_or(0);

  net::ScoreRequest request;
  request.data_url = std::string(data_url);
  // The data rule comes before any model is read. The bytes of `data` only
  // give the checksum (computed in the body) and the size; they are never sent.
  std::optional<ByteInput> data_to_hash;
  if (data) {
    request.data_size = data_size ? *data_size : data->size();
    if (data_checksum) {
      request.data_checksum = std::string(*data_checksum);
    } else {
      data_to_hash = std::move(data);
    }
  } else if (data_checksum && data_size) {
    request.data_checksum = std::string(*data_checksum);
    request.data_size = *data_size;
  } else {
    return base::fail(PyError::value(std::string(kMissingScoringDataText)));
  }
  VORN_TRY(std::vector<ScoreModel> model_entries, extract_sequence<ScoreModel>(models, &extract_manifest));
  request.target_embedding = std::move(embedding);
  request.seed = seed;

  return Operation([client = ordered_client(state, &sdk::VornClient::with_reserved_scoring_turn),
                    request = std::move(request), data = std::move(data_to_hash),
                    model_entries = std::move(model_entries),
                    made = runtime::hashing_progress_mark()]() mutable -> asio::awaitable<OperationOutcome> {
    // The checksums of the content, before the request.
    ScoreContents hashed = score_contents(data, request.data_checksum, model_entries);
    std::vector<sdk::crypto_utils::Commitment> digests = co_await hash_contents(std::move(hashed.contents), made);
    auto checksummed = set_checksums(hashed.checksums, digests);
    if (!checksummed.ok()) co_return base::fail(std::move(checksummed).error());
    request.model_manifests = manifests_of(std::move(model_entries));
    auto response = co_await client.score(std::move(request));
    if (!response.ok()) co_return base::fail(runtime_error_from(response.error()));
    co_return OperationResult(score_value(response.value()));
  });
}

PyResult<Operation> scoring_health(const ClientState& state, const Args& /*args*/) {
  return Operation([client = ordered_client(
                        state, &sdk::VornClient::with_reserved_scoring_turn)]() -> asio::awaitable<OperationOutcome> {
    auto healthy = co_await client.scoring_health();
    if (!healthy.ok()) co_return base::fail(runtime_error_from(healthy.error()));
    co_return OperationResult(types::Value(healthy.value()));
  });
}

PyResult<Operation> advance_epoch(const ClientState& state, const Args& /*args*/) {
  return Operation([client = ordered_client(
                        state, &sdk::VornClient::with_reserved_admin_turn)]() -> asio::awaitable<OperationOutcome> {
    auto epoch = co_await client.advance_epoch();
    if (!epoch.ok()) co_return base::fail(runtime_error_from(epoch.error()));
    co_return OperationResult(types::Value(epoch.value()));
  });
}

PyResult<Operation> request_faucet(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view address, read<TextViewParam>(VORN_CLIENT_ARG(args, request_faucet, address)));
  // Checked before the event loop is looked up: raised at once, even without a loop.
  if (!state.client.has_faucet()) {
    return base::fail(PyError::runtime(std::string(kNoFaucetUrlText)));
  }
  return Operation([client = ordered_client(state, &sdk::VornClient::with_reserved_faucet_turn),
                    address = std::string(address)]() -> asio::awaitable<OperationOutcome> {
    // The recipient goes out as given; the faucet judges it.
    auto response = co_await client.request_gas(net::GasRequest{address});
    if (!response.ok()) co_return base::fail(runtime_error_from(response.error()));
    co_return OperationResult(gas_value(response.value()));
  });
}

// A download from the full node's proxy: the id parsed in the body, the path
// built from its display form ("0x" and 64 lowercase hex digits).
enum class Download { Model, SubmissionData };

asio::awaitable<base::Result<sdk::ProxyClient::Bytes, sdk::ProxyError>> fetch(const sdk::ProxyClient& proxy,
                                                                              Download kind, types::ObjectID id) {
  if (kind == Download::Model) co_return co_await proxy.fetch_model(id);
  co_return co_await proxy.fetch_submission_data(id);
}

Operation download(const ClientState& state, Download kind, std::string_view id_text) {
  return Operation([proxy = state.proxy, kind, id_text = std::string(id_text)]() -> asio::awaitable<OperationOutcome> {
    auto id = parse_object_id(id_text);
    if (!id.ok()) co_return base::fail(std::move(id).error());
    auto body = co_await fetch(proxy, kind, id.value());
    if (!body.ok()) co_return base::fail(runtime_error_from(body.error()));
    co_return OperationResult(types::Value(types::Bytes{std::move(body).value()}));
  });
}

PyResult<Operation> fetch_model(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view model_id, read<TextViewParam>(VORN_CLIENT_ARG(args, fetch_model, model_id)));
  return download(state, Download::Model, model_id);
}

PyResult<Operation> fetch_submission_data(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view target_id, read<TextViewParam>(VORN_CLIENT_ARG(args, fetch_submission_data, target_id)));
  return download(state, Download::SubmissionData, target_id);
}

}  // namespace

std::span<const MethodEntry> service_call_methods() {
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, score, &score),
      VORN_PY_METHOD(Cls, scoring_health, &scoring_health),
      VORN_PY_METHOD(Cls, advance_epoch, &advance_epoch),
      VORN_PY_METHOD(Cls, request_faucet, &request_faucet),
      VORN_PY_METHOD(Cls, fetch_model, &fetch_model),
      VORN_PY_METHOD(Cls, fetch_submission_data, &fetch_submission_data),
  };
  return kMethods;
}

}  // namespace vorn::python
