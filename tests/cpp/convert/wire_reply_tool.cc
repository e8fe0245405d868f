// A command-line bridge for the Python reply-conversion tests.
//
//   wire_reply_tool system-state | checkpoint | executed-transaction
//       decodes a vorn.rpc.SystemState, Checkpoint or ExecutedTransaction from stdin
//       and converts it to core records. On success prints the readable form of the
//       result (a Python literal) and exits 0; on a failed conversion prints the error
//       text and exits 1; on a decode failure prints the decode error and exits 2.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "convert/checkpoints_committees.h"
#include "convert/plain_text_rules.h"
#include "convert/system_state_models.h"
#include "convert/transaction_results.h"
#include "rpc/decode.h"
#include "types/checkpoint.h"
#include "vorn/rpc/checkpoint.pb.h"
#include "vorn/rpc/effects.pb.h"
#include "vorn/rpc/system_state.pb.h"

namespace {

using namespace vorn;

int succeed(const types::Value& value) {
  std::cout << types::to_string(value) << '\n';
  return 0;
}

int refuse(const std::string& text) {
  std::cout << text << '\n';
  return 1;
}

template <class M>
bool decode_stdin(M& message) {
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto status = rpc::decode_into(message, rpc::as_bytes(bytes));
  if (!status.ok()) {
    std::cout << status.error().message() << '\n';
    return false;
  }
  return true;
}

int system_state() {
  rpc::SystemState wire;
  if (!decode_stdin(wire)) return 2;
  auto state = convert::system_state_from_wire(wire);
  if (!state.ok()) return refuse(convert::error_text(state.error()));
  return succeed(types::readable(*state));
}

int checkpoint() {
  rpc::Checkpoint wire;
  if (!decode_stdin(wire)) return 2;
  auto summary = convert::checkpoint_summary_from_wire(wire.summary());
  if (!summary.ok()) return refuse(summary.error().message());
  auto core = convert::checkpoint_summary_to_core(std::move(summary).value());
  if (!core.ok()) return refuse(core.error().message());
  auto signature = convert::aggregated_signature_from_wire(wire.signature());
  if (!signature.ok()) return refuse(signature.error().message());
  types::CertifiedCheckpointSummary certified{std::move(core).value(), convert::quorum_sign_info_to_core(*signature)};
  auto readable = types::readable_certified_checkpoint_summary(certified);
  if (!readable.ok()) return refuse(convert::error_text(readable.error()));
  return succeed(*readable);
}

int executed_transaction() {
  rpc::ExecutedTransaction wire;
  if (!decode_stdin(wire)) return 2;
  auto changes = convert::collect_balance_changes(wire.balance_changes());
  if (!changes.ok()) return refuse(changes.error().message());
  auto objects = convert::object_set_from_wire(wire.objects());
  if (!objects.ok()) return refuse(objects.error().message());
  types::List change_list;
  for (const auto& change : *changes) change_list.items.push_back(types::readable(change));
  types::List object_list;
  for (const auto& [key, object] : *objects) {
    types::Map entry;
    entry.add("id", types::Value(key.first.to_string()));
    entry.add("version", types::Value(key.second.value));
    entry.add("digest", types::Value(object.digest().to_string()));
    entry.add("object", types::readable(object));
    object_list.items.push_back(types::Value(std::move(entry)));
  }
  types::Map out;
  out.add("balance_changes", types::Value(std::move(change_list)));
  out.add("objects", types::Value(std::move(object_list)));
  return succeed(types::Value(std::move(out)));
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a tool that throws ends on terminate, and its test fails
int main(int argc, char** argv) {
  const std::string kind = argc == 2 ? argv[1] : "";
  if (kind == "system-state") return system_state();
  if (kind == "checkpoint") return checkpoint();
  if (kind == "executed-transaction") return executed_transaction();
  std::fprintf(stderr, "usage: wire_reply_tool system-state|checkpoint|executed-transaction\n");
  return 64;
}
