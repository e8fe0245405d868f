// The Python class VornClient (binding class PyVornClient).
#pragma once

#include <Python.h>

#include <optional>
#include <span>

#include "net/service_clients.h"
#include "python/binding.h"
#include "python/client_table.h"
#include "sdk/proxy_client.h"
#include "sdk/vorn_client.h"

namespace vorn::python {

// What a VornClient instance holds, filled once by the constructor and never
// changed. Each member is a shared handle: a method copies what it needs into
// its task, so calls outlive the Python object that started them.
struct ClientState {
  // Downloads of model weights and submitted data (fetch_model and
  // fetch_submission_data), built from the full node's URL.
  sdk::ProxyClient proxy;
  // The full node behind its lock, and the scoring and administration
  // services; its faucet handle is always empty.
  sdk::VornClient client;
  // The faucet, used only by request_faucet.
  std::optional<net::FaucetClient> faucet;
};

struct VornClientClass {
  using Payload = ClientState;
  static constexpr const ClassSpec& kSpec = kVornClientClass;
  // Creates the type object at the module's first execution; later calls find
  // it made. False with an exception set when it cannot be created.
  static bool make_type();
  // The type object, kept for the life of the process; null before make_type().
  static PyTypeObject* type();
};

// The argument of parameter `param` of VornClient method `method`.
#define VORN_CLIENT_ARG(args, method, param) VORN_ARG(::vorn::python::VornClientClass, args, method, param)

// The registered asynchronous methods, one list per subject (each defined in
// its own file). A row missing from every list is not exposed to Python.
std::span<const MethodEntry> ledger_query_methods();         // ledger_queries.cc
std::span<const MethodEntry> chain_query_methods();          // chain_queries.cc
std::span<const MethodEntry> target_query_methods();         // target_queries.cc
std::span<const MethodEntry> service_call_methods();         // service_calls.cc
std::span<const MethodEntry> transaction_builder_methods();  // transaction_builders.cc
std::span<const MethodEntry> signing_methods();              // signing_methods.cc
std::span<const MethodEntry> model_lifecycle_methods();      // model_lifecycle.cc

}  // namespace vorn::python
