// Fuzz target of the strict protobuf decoder over the node's reply messages (nested
// messages, maps, oneofs, repeated and packed fields) and the status details. The first
// byte picks the message. Bytes the strict walk accepts must parse with libprotobuf; a
// decoded message must encode to bytes that decode again to an equal message. The objects
// and effects of a decoded reply are converted to core records (both steps must agree and
// never fault), and the input is also read as the hex and Base58 texts of the wire.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include "convert/effects.h"
#include "convert/objects.h"
#include "convert/wire_text.h"
#include "encoding/base58.h"
#include "fuzz_check.h"
#include "google/rpc/status.pb.h"
#include "rpc/debug_form.h"
#include "rpc/decode.h"
#include "rpc/status_details.h"
#include "types/codec.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/subscription_service.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"

namespace {

using vorn::fuzz::check;

template <class M>
void one(std::span<const uint8_t> bytes) {
  const auto& descriptor = *M::descriptor();
  const bool strict = vorn::rpc::check_wire(descriptor, bytes).ok();
  M lenient;
  const bool parsed = lenient.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  if (strict) check(parsed, "the strict walk accepts what libprotobuf refuses", descriptor.full_name());

  auto decoded = vorn::rpc::decode<M>(bytes);
  check(decoded.ok() == strict, "decode disagrees with the strict walk", descriptor.full_name());
  if (!decoded.ok()) {
    (void)decoded.error().message();
    return;
  }
  const std::string encoded = vorn::rpc::encode(*decoded);
  auto again = vorn::rpc::decode<M>(encoded);
  check(again.ok(), "an encoded message does not decode again", descriptor.full_name());
  // Field by field, a NaN equal to a NaN.
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  check(differencer.Compare(*decoded, *again), "an encoded message decodes to another message", descriptor.full_name());
  check(vorn::rpc::encode(*again) == encoded, "encoding is not deterministic", descriptor.full_name());
}

namespace convert = vorn::convert;

void convert_object(const vorn::rpc::Object& wire) {
  auto client = convert::object_from_wire(wire);
  auto core = convert::core_object_from_wire(wire);
  check(client.ok() == core.ok(), "the two object conversions disagree");
  if (!core.ok()) {
    check(core.error().message() == client.error().message(), "the two object conversions fail differently");
    (void)core.error().debug();
    return;
  }
  check(core->id().ok() && *core->id() == client->object_id, "a converted object lost its id");
  (void)vorn::types::debug_string(*core);
}

void convert_executed(const vorn::rpc::ExecutedTransaction& transaction) {
  if (transaction.has_effects()) {
    auto effects = convert::effects_from_wire(transaction.effects());
    if (effects.ok()) {
      auto core = convert::effects_to_core(std::move(effects).value());
      check(core.ok(), "the second step of effects failed");
      (void)vorn::types::debug_string(*core);
    } else {
      (void)effects.error().message();
      (void)effects.error().debug();
    }
  }
  for (const auto& object : transaction.objects().objects()) convert_object(object);
}

template <class M, class Convert>
void decode_and_convert(std::span<const uint8_t> bytes, Convert convert_reply) {
  auto decoded = vorn::rpc::decode<M>(bytes);
  if (decoded.ok()) convert_reply(*decoded);
}

void wire_texts(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto address = convert::hex_address_bytes(text);
  if (!address.ok()) (void)address.error().debug();
  auto digest = convert::parse_wire_digest(text);
  if (digest.ok()) {
    auto again = convert::parse_wire_digest(vorn::encoding::encode_base58(*digest));
    check(again.ok() && *again == *digest, "a wire digest does not read back from its own text");
  } else {
    (void)digest.error().debug();
  }
}

void object(std::span<const uint8_t> bytes) {
  one<vorn::rpc::GetObjectResponse>(bytes);
  auto decoded = vorn::rpc::decode<vorn::rpc::GetObjectResponse>(bytes);
  if (decoded.ok() && decoded->has_object()) {
    (void)vorn::rpc::debug_form(decoded->object());
    if (decoded->object().has_owner()) (void)vorn::rpc::debug_form(decoded->object().owner());
    convert_object(decoded->object());
  }
}

void status(std::span<const uint8_t> bytes) {
  one<google::rpc::Status>(bytes);
  (void)vorn::rpc::error_details_from_status_bytes(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> bytes(data + 1, size - 1);
  wire_texts(bytes);
  switch (data[0] % 8) {
    case 0: object(bytes); break;
    case 1:
      one<vorn::rpc::GetTransactionResponse>(bytes);
      decode_and_convert<vorn::rpc::GetTransactionResponse>(bytes, [](const auto& reply) {
        convert_executed(reply.transaction());
      });
      break;
    case 2: one<vorn::rpc::GetCheckpointResponse>(bytes); break;
    case 3: one<vorn::rpc::GetEpochResponse>(bytes); break;
    case 4:
      one<vorn::rpc::ExecuteTransactionResponse>(bytes);
      decode_and_convert<vorn::rpc::ExecuteTransactionResponse>(bytes, [](const auto& reply) {
        convert_executed(reply.transaction());
      });
      break;
    case 5:
      one<vorn::rpc::SubscribeCheckpointsResponse>(bytes);
      decode_and_convert<vorn::rpc::SubscribeCheckpointsResponse>(bytes, [](const auto& reply) {
        for (const auto& transaction : reply.checkpoint().transactions()) convert_executed(transaction);
      });
      break;
    case 6:
      one<vorn::rpc::ListOwnedObjectsResponse>(bytes);
      decode_and_convert<vorn::rpc::ListOwnedObjectsResponse>(bytes, [](const auto& reply) {
        for (const auto& object : reply.objects()) convert_object(object);
      });
      break;
    case 7: status(bytes); break;
  }
  return 0;
}
