// Targets, challenges and model manifests of VornClient.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/client/client_argument_readers.h"
#include "python/client/client_class.h"
#include "python/client/error_texts.h"
#include "python/client/field_extraction.h"
#include "python/client/result_records.h"
#include "python/client/text_parsers.h"

namespace vorn::python {
namespace {

using Cls = VornClientClass;

PyResult<Operation> list_targets(const ClientState& state, const Args& args) {
  client::TargetQuery query;
  VORN_TRY(query.status, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_targets, status)));
  VORN_TRY(query.epoch, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, list_targets, epoch)));
  VORN_TRY(query.page_size, read<Optional<U32Param>>(VORN_CLIENT_ARG(args, list_targets, limit)));
  VORN_TRY(query.read_mask, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_targets, read_mask)));
  return Operation([client = ordered_client(state), query = std::move(query)]() -> asio::awaitable<OperationOutcome> {
    auto page = co_await client.call(&client::Client::list_targets, query);
    if (!page.ok()) co_return base::fail(runtime_error_from(page.error()));
    co_return OperationResult(types::readable(page.value()));
  });
}

// The targets of one page as a plain list, read with the default mask; the
// page's token is dropped.
PyResult<Operation> get_targets(const ClientState& state, const Args& args) {
  client::TargetQuery query;
  VORN_TRY(query.status, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, get_targets, status)));
  VORN_TRY(query.epoch, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, get_targets, epoch)));
  VORN_TRY(query.page_size, read<Optional<U32Param>>(VORN_CLIENT_ARG(args, get_targets, limit)));
  return Operation([client = ordered_client(state), query = std::move(query)]() -> asio::awaitable<OperationOutcome> {
    auto page = co_await client.call(&client::Client::list_targets, query);
    if (!page.ok()) co_return base::fail(runtime_error_from(page.error()));
    co_return OperationResult(types::readable(page.value().targets));
  });
}

// One challenge; the node's default read mask applies.
PyResult<Operation> get_challenge(const ClientState& state, const Args& args) {
  VORN_TRY(std::string challenge_id, read<TextParam>(VORN_CLIENT_ARG(args, get_challenge, challenge_id)));
  return Operation([client = ordered_client(state),
                    challenge_id = std::move(challenge_id)]() -> asio::awaitable<OperationOutcome> {
    auto challenge = co_await client.call(&client::Client::get_challenge, challenge_id);
    if (!challenge.ok()) co_return base::fail(runtime_error_from(challenge.error()));
    if (!challenge.value()) co_return base::fail(PyError::runtime(std::string(kChallengeNotFoundText)));
    co_return OperationResult(types::readable(*challenge.value()));
  });
}

PyResult<Operation> list_challenges(const ClientState& state, const Args& args) {
  client::ChallengeQuery query;
  VORN_TRY(query.target_id, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_challenges, target_id)));
  VORN_TRY(query.status, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_challenges, status)));
  VORN_TRY(query.epoch, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, list_challenges, epoch)));
  VORN_TRY(query.page_size, read<Optional<U32Param>>(VORN_CLIENT_ARG(args, list_challenges, limit)));
  return Operation([client = ordered_client(state), query = std::move(query)]() -> asio::awaitable<OperationOutcome> {
    auto page = co_await client.call(&client::Client::list_challenges, query);
    if (!page.ok()) co_return base::fail(runtime_error_from(page.error()));
    co_return OperationResult(types::readable(page.value()));
  });
}

// The model ids that get_model_manifests is given: a sequence of str itself,
// else the `model_ids` field (attribute, then item) of the object, which must
// then be a sequence of str (a sequence other than str, each item a str).
// Failures of the first reading are dropped when they are an Exception;
// KeyboardInterrupt, SystemExit and the like pass on.
PyResult<std::vector<std::string>> model_ids_of(PyObject* obj) {
  if (!PyUnicode_Check(obj)) {
    PyResult<std::vector<std::string>> ids = ListOf<TextParam>::extract_object(obj);
    if (ids.ok() || !ids.error().is_exception()) return ids;
  }
  PyResult<PyRef> field = get_field(obj, "model_ids");
  if (!field.ok()) {
    if (!field.error().is_exception()) return base::fail(std::move(field).error());
    return base::fail(PyError::value(std::string(kModelIdsExpectedText)));
  }
  return ListOf<TextParam>::extract_object(field.value().get());
}

// The revealed manifest of a model: active models first, then inactive ones;
// pending models are never read. Nothing for an unknown or unrevealed model.
const types::ModelWeightsManifest* revealed_manifest(const types::ModelRegistry& registry, const types::ObjectID& id) {
  auto found = registry.active_models.find(id);
  if (found == registry.active_models.end()) {
    found = registry.inactive_models.find(id);
    if (found == registry.inactive_models.end()) return nullptr;
  }
  const auto& manifest = found->second.weights_manifest;
  return manifest ? &*manifest : nullptr;
}

// The ids are resolved here; they are parsed only after the system state has
// been read, so a malformed id fails through the awaitable.
PyResult<Operation> get_model_manifests(const ClientState& state, const Args& args) {
  VORN_TRY(PyObject * argument, read<ObjectParam>(VORN_CLIENT_ARG(args, get_model_manifests, model_ids_or_target)));
  VORN_TRY(std::vector<std::string> ids, model_ids_of(argument));
  return Operation([client = ordered_client(state), ids = std::move(ids)]() -> asio::awaitable<OperationOutcome> {
    auto system_state = co_await client.call(&client::Client::get_latest_system_state);
    if (!system_state.ok()) co_return base::fail(runtime_error_from(system_state.error()));
    const types::ModelRegistry& registry = system_state.value().v1().model_registry;
    std::vector<ManifestObj> manifests;
    for (const std::string& text : ids) {
      auto id = parse_object_id(text);
      if (!id.ok()) co_return base::fail(std::move(id).error());
      if (const types::ModelWeightsManifest* manifest = revealed_manifest(registry, id.value())) {
        manifests.push_back(manifest_to_obj(*manifest));
      }
    }
    co_return OperationResult(types::readable(manifests));
  });
}

}  // namespace

std::span<const MethodEntry> target_query_methods() {
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, list_targets, &list_targets),
      VORN_PY_METHOD(Cls, get_challenge, &get_challenge),
      VORN_PY_METHOD(Cls, list_challenges, &list_challenges),
      VORN_PY_METHOD(Cls, get_model_manifests, &get_model_manifests),
      VORN_PY_METHOD(Cls, get_targets, &get_targets),
  };
  return kMethods;
}

}  // namespace vorn::python
