// Targets, challenges and model manifests of VornClient.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/client/client_class.h"
#include "python/client/field_extraction.h"
#include "python/client/params.h"
#include "python/client/read_mask.h"
#include "python/client/result_records.h"
#include "python/client/text_parsers.h"
#include "vorn/rpc/state_service.pb.h"

namespace vorn::python {
namespace {

using Cls = VornClientClass;

// The filters of a target listing and its read mask (the default one when the
// caller gives none). No page token is ever sent.
rpc::ListTargetsRequest target_listing(const std::optional<std::string>& status, std::optional<std::uint64_t> epoch,
                                       std::optional<std::uint32_t> limit, std::string_view read_mask) {
  rpc::ListTargetsRequest request;
  if (status) request.set_status(*status);
  if (epoch) request.set_epoch(*epoch);
  if (limit) request.set_page_size(*limit);
  *request.mutable_read_mask() = read_mask_from_text(read_mask);
  return request;
}

PyResult<Operation> list_targets(const ClientState& state, const Args& args) {
  VORN_TRY(auto status, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_targets, status)));
  VORN_TRY(auto epoch, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, list_targets, epoch)));
  VORN_TRY(auto limit, read<Optional<U32Param>>(VORN_CLIENT_ARG(args, list_targets, limit)));
  VORN_TRY(auto read_mask, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_targets, read_mask)));
  rpc::ListTargetsRequest request = target_listing(status, epoch, limit,
                                                   read_mask ? std::string_view(*read_mask) : kDefaultTargetReadMask);
  return Operation([client = ordered_client(state),
                    request = std::move(request)]() -> asio::awaitable<OperationOutcome> {
    auto reply = co_await client.list_targets(request);
    if (!reply.ok()) co_return base::fail(runtime_error_from(reply.error()));
    co_return OperationResult(types::readable(proto_target_page_to_obj(reply.value())));
  });
}

// The targets of one page as a plain list; the page's token is dropped.
PyResult<Operation> get_targets(const ClientState& state, const Args& args) {
  VORN_TRY(auto status, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, get_targets, status)));
  VORN_TRY(auto epoch, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, get_targets, epoch)));
  VORN_TRY(auto limit, read<Optional<U32Param>>(VORN_CLIENT_ARG(args, get_targets, limit)));
  rpc::ListTargetsRequest request = target_listing(status, epoch, limit, kDefaultTargetReadMask);
  return Operation([client = ordered_client(state),
                    request = std::move(request)]() -> asio::awaitable<OperationOutcome> {
    auto reply = co_await client.list_targets(request);
    if (!reply.ok()) co_return base::fail(runtime_error_from(reply.error()));
    co_return OperationResult(types::readable(proto_target_page_to_obj(reply.value()).targets));
  });
}

// One challenge; the node's default read mask applies.
PyResult<Operation> get_challenge(const ClientState& state, const Args& args) {
  VORN_TRY(std::string challenge_id, read<TextParam>(VORN_CLIENT_ARG(args, get_challenge, challenge_id)));
  rpc::GetChallengeRequest request;
  request.set_challenge_id(std::move(challenge_id));
  return Operation([client = ordered_client(state),
                    request = std::move(request)]() -> asio::awaitable<OperationOutcome> {
    auto reply = co_await client.get_challenge(request);
    if (!reply.ok()) co_return base::fail(runtime_error_from(reply.error()));
    if (!reply.value().has_challenge()) co_return base::fail(PyError::runtime("Challenge not found"));
    co_return OperationResult(types::readable(proto_challenge_to_obj(reply.value().challenge())));
  });
}

PyResult<Operation> list_challenges(const ClientState& state, const Args& args) {
  VORN_TRY(auto target_id, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_challenges, target_id)));
  VORN_TRY(auto status, read<Optional<TextParam>>(VORN_CLIENT_ARG(args, list_challenges, status)));
  VORN_TRY(auto epoch, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, list_challenges, epoch)));
  VORN_TRY(auto limit, read<Optional<U32Param>>(VORN_CLIENT_ARG(args, list_challenges, limit)));
  rpc::ListChallengesRequest request;
  if (target_id) request.set_target_id(*target_id);
  if (status) request.set_status(*status);
  if (epoch) request.set_epoch(*epoch);
  if (limit) request.set_page_size(*limit);
  return Operation([client = ordered_client(state),
                    request = std::move(request)]() -> asio::awaitable<OperationOutcome> {
    auto reply = co_await client.list_challenges(request);
    if (!reply.ok()) co_return base::fail(runtime_error_from(reply.error()));
    co_return OperationResult(types::readable(proto_challenge_page_to_obj(reply.value())));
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
    return base::fail(PyError::value("Expected a list of model ID strings or an object with .model_ids"));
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
    auto system_state = co_await client.get_latest_system_state();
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
