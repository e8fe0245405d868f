// Fuzz target of the wire-to-core conversions of replies: the first byte picks the
// message (system state, checkpoint, executed transaction), the rest is decoded strictly
// and, when it decodes, converted. Every conversion must return a record or an error
// (never crash, read out of bounds or overflow), and every result and error must render.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "convert/checkpoints_committees.h"
#include "convert/plain_text_rules.h"
#include "convert/system_state_models.h"
#include "convert/transaction_results.h"
#include "fuzz_check.h"
#include "rpc/decode.h"
#include "types/checkpoint.h"
#include "vorn/rpc/checkpoint.pb.h"
#include "vorn/rpc/effects.pb.h"
#include "vorn/rpc/system_state.pb.h"

namespace {

using namespace vorn;

void system_state(std::span<const uint8_t> bytes) {
  auto wire = rpc::decode<rpc::SystemState>(bytes);
  if (!wire.ok()) return;
  auto state = convert::system_state_from_wire(*wire);
  if (!state.ok()) {
    fuzz::check(!convert::error_text(state.error()).empty(), "an empty system-state error");
    return;
  }
  (void)types::to_string(types::readable(*state));
}

void checkpoint(std::span<const uint8_t> bytes) {
  auto wire = rpc::decode<rpc::Checkpoint>(bytes);
  if (!wire.ok()) return;
  auto summary = convert::checkpoint_summary_from_wire(wire->summary());
  auto signature = convert::aggregated_signature_from_wire(wire->signature());
  if (!signature.ok()) {
    (void)signature.error().message();
    (void)signature.error().debug();
  }
  if (!summary.ok()) {
    (void)summary.error().debug();
    fuzz::check(!summary.error().message().empty(), "an empty checkpoint error");
    return;
  }
  auto core = convert::checkpoint_summary_to_core(std::move(summary).value());
  if (!core.ok()) {
    (void)core.error().debug();
    return;
  }
  if (signature.ok()) {
    types::CertifiedCheckpointSummary certified{std::move(core).value(), convert::quorum_sign_info_to_core(*signature)};
    auto readable = types::readable_certified_checkpoint_summary(certified);
    fuzz::check(readable.ok(), "a converted signer bitmap does not serialise");
    (void)types::to_string(*readable);
  } else {
    (void)types::to_string(types::readable(*core));
  }
}

void executed_transaction(std::span<const uint8_t> bytes) {
  auto wire = rpc::decode<rpc::ExecutedTransaction>(bytes);
  if (!wire.ok()) return;
  auto changes = convert::collect_balance_changes(wire->balance_changes());
  if (changes.ok()) {
    for (const auto& change : *changes) (void)types::to_string(types::readable(change));
  } else {
    (void)changes.error().debug();
  }
  auto objects = convert::object_set_from_wire(wire->objects());
  if (objects.ok()) {
    fuzz::check(objects->size() <= static_cast<size_t>(wire->objects().objects_size()), "an object set grew");
    for (const auto& [key, object] : *objects) {
      fuzz::check(object.id().ok() && *object.id() == key.first, "an object set key is not its object's id");
      (void)object.digest();
    }
  } else {
    (void)objects.error().debug();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: system_state(rest); break;
    case 1: checkpoint(rest); break;
    default: executed_transaction(rest); break;
  }
  return 0;
}
