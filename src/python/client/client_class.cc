#include "python/client/client_class.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/args.h"
#include "python/binding/argument_readers.h"
#include "python/binding/bridge.h"
#include "python/binding/created_once.h"
#include "python/client/static_helpers.h"
#include "runtime/runtime.h"
#include "sdk/chain_presets.h"

namespace vorn::python {
namespace {

// The constructor's parameters, from its table row; its argument errors name
// it "VornClient.__new__()".
constexpr Signature kConstructorSignature = constructor_signature(kVornClientClass);

#define VORN_CLIENT_NEW_ARG(args, param) VORN_CONSTRUCTOR_ARG(VornClientClass, args, param)

// The body: the SDK client (full node, scoring, administration, faucet),
// then the proxy downloader. The instance itself is made by the completion,
// and only when the awaitable is still waiting.
Operation construct_operation(sdk::Endpoints endpoints) {
  return Operation([endpoints = std::move(endpoints)]() -> asio::awaitable<OperationOutcome> {
    sdk::VornClientBuilder builder;
    builder.scoring_url = endpoints.scoring_url;
    builder.admin_url = endpoints.admin_url;
    builder.faucet_url = endpoints.faucet_url;
    auto client = co_await builder.build(endpoints.rpc_url);
    if (!client.ok()) co_return base::fail(runtime_error_from(client.error()));

    auto proxy = sdk::ProxyClient::from_url(endpoints.rpc_url);
    if (!proxy.ok()) co_return base::fail(runtime_error_from(proxy.error()));

    auto state = std::make_shared<ClientState>(ClientState{std::move(proxy).value(), std::move(client).value()});
    co_return OperationResult::made_by([state]() { return new_instance<VornClientClass>(*state); });
  });
}

PyResult<PyRef> construct(PyObject* args, PyObject* kwargs) {
  VORN_CHECK(refuse_in_forked_child());
  // The call in fast-call form: positional items, then keyword values named by a tuple.
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  std::vector<PyObject*> items(args == nullptr ? 0 : static_cast<std::size_t>(nargs));
  for (Py_ssize_t i = 0; i < nargs; ++i) items[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
  PyRef kwnames;
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    kwnames = PyRef::steal(PyTuple_New(PyDict_GET_SIZE(kwargs)));
    if (!kwnames) return base::fail(PyError::fetch());
    Py_ssize_t pos = 0;
    Py_ssize_t k = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      PyTuple_SET_ITEM(kwnames.get(), k++, Py_NewRef(key));
      items.push_back(value);
    }
  }
  VORN_TRY(Args matched, match_arguments(kVornClientClass.name, kConstructorSignature, items.data(), nargs,
                                         kwnames.get()));

  sdk::EndpointRequest request;
  VORN_TRY(request.rpc_url, read<Optional<TextParam>>(VORN_CLIENT_NEW_ARG(matched, rpc_url)));
  VORN_TRY(request.chain, read<Optional<TextParam>>(VORN_CLIENT_NEW_ARG(matched, chain)));
  VORN_TRY(request.scoring_url, read<Optional<TextParam>>(VORN_CLIENT_NEW_ARG(matched, scoring_url)));
  VORN_TRY(request.admin_url, read<Optional<TextParam>>(VORN_CLIENT_NEW_ARG(matched, admin_url)));
  VORN_TRY(request.faucet_url, read<Optional<TextParam>>(VORN_CLIENT_NEW_ARG(matched, faucet_url)));
  auto endpoints = sdk::resolve_endpoints(std::move(request));
  if (!endpoints.ok()) return base::fail(value_error_from(endpoints.error()));
  // On the workers: making the channels (the process's gRPC set-up, at the
  // first client) and connecting the side services is no work for the caller.
  return spawn_operation(construct_operation(std::move(endpoints).value()), StartOn::workers);
}

// In a child forked after the runtime started, the channels' threads and
// locks belong to the parent: tearing them down could block for ever or
// disturb the parent's connections (shared descriptors), so the child leaks
// what it inherited instead.
void dealloc_client(PyObject* self) {
  if (runtime::inherited_through_fork()) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
    return;
  }
  dealloc_instance<ClientState>(self);
}

PyObject* new_client(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
  return run_guarded([&] { return construct(args, kwargs); });
}

PyTypeObject* create() {
  static const MethodEntry kStaticMethods[] = {
      VORN_PY_METHOD(VornClientClass, encrypt_weights, &encrypt_weights),
      VORN_PY_METHOD(VornClientClass, decrypt_weights, &decrypt_weights),
      VORN_PY_METHOD(VornClientClass, commitment, &commitment),
      VORN_PY_METHOD(VornClientClass, to_shannons, &to_shannons),
      VORN_PY_METHOD(VornClientClass, to_vorn, &to_vorn),
  };
  static const std::vector<MethodEntry> kMethods = [] {
    std::vector<MethodEntry> all(std::begin(kStaticMethods), std::end(kStaticMethods));
    for (auto group : {ledger_query_methods(), chain_query_methods(), target_query_methods(), service_call_methods(),
                       transaction_builder_methods(), signing_methods(), model_lifecycle_methods()}) {
      all.insert(all.end(), group.begin(), group.end());
    }
    return all;
  }();
  return create_type(TypeSetup{&kVornClientClass, kMethods, static_cast<int>(sizeof(Instance<ClientState>)),
                               &dealloc_client, &new_client});
}

CreatedOnce<PyTypeObject> created_type;

}  // namespace

bool VornClientClass::make_type() { return created_type.make(&create); }

PyTypeObject* VornClientClass::type() { return created_type.get(); }

}  // namespace vorn::python
