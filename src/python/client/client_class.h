// The Python class VornClient (binding class VornClientClass).
#pragma once

#include <Python.h>

#include <optional>
#include <span>

#include "python/binding/binding.h"
#include "python/client/client_table.h"
#include "runtime/runtime.h"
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
  // The full node behind its lock, and the scoring, administration and
  // faucet services.
  sdk::VornClient client;
};

// The SDK client for the task of a call that locks the full node: a copy
// holding the call's place in the lock's queue, taken now, on the calling
// thread, before the awaitable exists. So the calls of one client reach the
// node in the order the Python code made them, whichever body asks for the
// lock first (a body may start on the workers, or first wait for something
// else). `first` is how the task's first locked operation holds the
// lock (a write place also serves a read); its later ones queue as usual. A
// task that never runs (the call failed after this, or was cancelled
// first) gives its place up when it is dropped. Never waits.
//
// In a child forked after the runtime started nothing is reserved: the
// queue's mutex may have been held by one of the parent's threads at the
// fork. The entry refused such a call already, but reading an argument can
// run Python code that forks, and that child goes on with the call, to be
// refused by spawn_operation (bridge.h).
inline sdk::VornClient ordered_client(const ClientState& state, sdk::LockMode first = sdk::LockMode::write) {
  if (runtime::inherited_through_fork()) return state.client;
  return state.client.with_reserved_turn(first);
}

// The same for a body whose only locked operation is a side service's call:
// `reserve` is sdk::VornClient::with_reserved_scoring_turn, _admin_turn or
// _faucet_turn.
inline sdk::VornClient ordered_client(const ClientState& state, sdk::VornClient (sdk::VornClient::*reserve)() const) {
  if (runtime::inherited_through_fork()) return state.client;
  return (state.client.*reserve)();
}

// For a body whose only locked operation is the gas listing of
// build_transaction_data: a read place when no gas is given; with a gas
// reference nothing is called, and nothing is reserved.
inline sdk::VornClient client_for_gas(const ClientState& state, const std::optional<types::ObjectRef>& gas) {
  return gas ? state.client : ordered_client(state, sdk::LockMode::read);
}

struct VornClientClass {
  using Payload = ClientState;
  static constexpr const ClassSpec& kSpec = kVornClientClass;
  // Creates the type object at the module's first execution; later calls find
  // it made. False with an exception set when it cannot be created.
  static bool make_type();
  // The type object, kept for the life of the process; null before make_type().
  static PyTypeObject* type();
};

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
