// A command-line bridge for the Python conversion tests.
//
//   convert_wire_tool core-to-wire
//       prints "<name> <hex bytes>" lines: wire messages converted from core
//       records (the sample value of every transaction kind, presence cases,
//       signatures, timestamps), for a second protobuf runtime to decode.
//       A "bcs/<name>" line carries the canonical bytes of the transaction
//       data converted under "<name>".
//   convert_wire_tool wire-to-core <what>
//       decodes stdin as the wire message of <what> (object, owner, effects,
//       status, error), converts it through both layers and prints either
//       "ok " and the core record's debug text or "error " and the error's text.
#include <cstdint>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "convert/core_to_wire.h"
#include "convert/effects.h"
#include "convert/execution_error.h"
#include "convert/objects.h"
#include "encoding/hex.h"
#include "rpc/decode.h"
#include "sample_kinds.h"
#include "types/codec.h"

namespace {

using namespace vorn;

// Serializes the message with rpc::encode and prints one "<name> <hex>" line. The string's chars
// are viewed as uint8_t, so encode_hex receives the encoded bytes unchanged.
void print(const std::string& name, const google::protobuf::Message& message) {
  const std::string bytes = rpc::encode(message);
  std::cout << name << ' ' << encoding::encode_hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})
            << '\n';
}

// Wraps the kind in v1 transaction data with a sender filled with 0xee and one gas reference from
// sample_ref(0xf0, 77). Both printed lines come from that one value: the wire message under name,
// and its canonical bytes under "bcs/" plus name.
void print_transaction(const std::string& name, const types::TransactionKind& kind) {
  using namespace types::testing;
  auto data = types::TransactionData::v1(kind, filled<types::VornAddress>(0xee), {sample_ref(0xf0, 77)});
  print(name, convert::transaction_to_wire(data));
  std::cout << "bcs/" << name << ' ' << encoding::encode_hex(types::to_bcs(data)) << '\n';
}

// Each signature byte equals its index (0, 1, 2 and so on), so a byte that moves or is dropped
// shows up in the output.
types::Signature sample_signature() {
  types::Signature signature;
  for (size_t i = 0; i < signature.bytes.size(); ++i) signature.bytes[i] = static_cast<uint8_t>(i);
  return signature;
}

// Two compressed signatures are filled with 0x30 and 0x31, and three public keys with 0x40, 0x41
// and 0x42. The keys get weights 1, 2 and 255, the last being the largest a uint8_t holds, so each
// field carries its own pattern.
types::MultiSig sample_multisig() {
  types::MultiSig multisig;
  for (uint8_t s = 0; s < 2; ++s) {
    types::CompressedSignature signature;
    signature.bytes.fill(static_cast<uint8_t>(0x30 + s));
    multisig.sigs.push_back(signature);
  }
  multisig.bitmap = 0x8005;
  for (uint8_t k = 0; k < 3; ++k) {
    types::PublicKey key;
    key.bytes.fill(static_cast<uint8_t>(0x40 + k));
    multisig.multisig_pk.pk_map.emplace_back(key, static_cast<uint8_t>(k == 2 ? 255 : k + 1));
  }
  multisig.multisig_pk.threshold = 0xfffe;
  return multisig;
}

void core_to_wire() {
  using namespace types::testing;
  namespace kind = types::kind;
  const auto kinds = sample_kinds();
  for (size_t i = 0; i < kinds.size(); ++i) print_transaction("kind/" + std::to_string(i), kinds[i]);

  auto oid = [](uint8_t b) { return filled<types::ObjectID>(b); };
  auto addr = [](uint8_t b) { return filled<types::VornAddress>(b); };
  // The named cases test presence. An optional left empty sits next to the same field set to zero
  // or to an empty list, and some kinds are default-constructed with every field empty.
  print_transaction("transfer_coin_no_amount", {kind::TransferCoin{sample_ref(0x61), std::nullopt, addr(0x62)}});
  print_transaction("transfer_coin_zero_amount", {kind::TransferCoin{sample_ref(0x61), 0, addr(0x62)}});
  print_transaction("pay_coins_no_amounts", {kind::PayCoins{{sample_ref(0x63)}, std::nullopt, {addr(0x65)}}});
  print_transaction("pay_coins_empty_amounts",
                    {kind::PayCoins{{sample_ref(0x63)}, std::vector<uint64_t>{}, {addr(0x65)}}});
  print_transaction("add_stake_zero", {kind::AddStake{addr(0x69), sample_ref(0x6a), 0}});
  print_transaction("add_stake_to_model_no_amount", {kind::AddStakeToModel{oid(0x78), sample_ref(0x79), std::nullopt}});
  print_transaction("report_submission_no_challenger", {kind::ReportSubmission{oid(0x86), std::nullopt}});
  // The brace list leaves its optional third member empty and puts 999 fourth; the other members
  // stay zero or empty.
  print_transaction("prologue_no_sub_dag_index", {kind::ConsensusCommitPrologueV1{{0, 0, std::nullopt, 999, {}, {}}}});
  types::UpdateValidatorMetadataArgs p2p_only;
  p2p_only.next_epoch_p2p_address = std::vector<uint8_t>{0x2f};
  print_transaction("update_metadata_p2p_only", {kind::UpdateValidatorMetadata{p2p_only}});
  print_transaction("update_metadata_none", {kind::UpdateValidatorMetadata{}});
  print_transaction("add_validator_empty", {kind::AddValidator{}});
  print_transaction("remove_validator_empty", {kind::RemoveValidator{}});
  print_transaction("pay_coins_empty", {kind::PayCoins{}});
  print_transaction("genesis_empty", {kind::GenesisTransaction{}});

  // Both signature variants go through the same GenericSignature wrapper, so the two lines show
  // how each of its alternatives converts.
  print("signature/simple", convert::user_signature_to_wire({sample_signature()}));
  print("signature/multisig", convert::user_signature_to_wire({sample_multisig()}));

  // 0 tests zero, 999 and 1000 fall on either side of a multiple of 1000, 1700000000123 is large
  // with remainder 123 mod 1000, and the uint64_t maximum tests the top of the range.
  for (uint64_t ms :
       {uint64_t{0}, uint64_t{999}, uint64_t{1000}, uint64_t{1700000000123}, std::numeric_limits<uint64_t>::max()}) {
    print("timestamp/" + std::to_string(ms), convert::timestamp_to_wire(ms));
  }
}

// Decodes the bytes as Message, then runs convert. A decode failure prints "decode-error" and a
// conversion failure prints "error", and both return 1. Success prints "ok " and the converted
// value and returns 0, so convert's value must be streamable.
template <class Message, class Convert>
int wire_to_core(const std::string& bytes, Convert convert) {
  auto decoded = rpc::decode<Message>(bytes);
  if (!decoded.ok()) {
    std::cout << "decode-error " << decoded.error().message() << '\n';
    return 1;
  }
  auto converted = convert(*decoded);
  if (!converted.ok()) {
    std::cout << "error " << converted.error().message() << '\n';
    return 1;
  }
  std::cout << "ok " << *converted << '\n';
  return 0;
}

// Picks the message type by what. Each lambda runs the wire-to-client step, then the
// client-to-core step, and returns the core record's debug text. VORN_TRY returns the first step's
// error, which is printed under "error".
int wire_to_core(const std::string& what, const std::string& bytes) {
  using Text = base::Result<std::string, convert::TryFromProtoError>;
  if (what == "object") {
    return wire_to_core<rpc::Object>(bytes, [](const rpc::Object& wire) -> Text {
      VORN_TRY(auto object, convert::core_object_from_wire(wire));
      return types::debug_string(object);
    });
  }
  if (what == "owner") {
    return wire_to_core<rpc::Owner>(bytes, [](const rpc::Owner& wire) -> Text {
      VORN_TRY(auto owner, convert::owner_from_wire(wire));
      return types::debug_string(convert::owner_to_core(owner));
    });
  }
  if (what == "effects") {
    return wire_to_core<rpc::TransactionEffects>(bytes, [](const rpc::TransactionEffects& wire) -> Text {
      VORN_TRY(auto effects, convert::effects_from_wire(wire));
      auto core = convert::effects_to_core(std::move(effects));
      // Unlike the core steps for owner, status and error, the core step for effects can fail. Its
      // error is wrapped as an invalid "effects" field, so the lambda keeps its TryFromProtoError
      // result type.
      if (!core.ok()) return base::fail(convert::TryFromProtoError::invalid("effects", core.error()));
      return types::debug_string(*core);
    });
  }
  if (what == "status") {
    return wire_to_core<rpc::ExecutionStatus>(bytes, [](const rpc::ExecutionStatus& wire) -> Text {
      VORN_TRY(auto status, convert::execution_status_from_wire(wire));
      return types::debug_string(convert::execution_status_to_core(std::move(status)));
    });
  }
  if (what == "error") {
    return wire_to_core<rpc::ExecutionError>(bytes, [](const rpc::ExecutionError& wire) -> Text {
      VORN_TRY(auto error, convert::execution_error_from_wire(wire));
      return types::debug_string(convert::execution_failure_to_core(std::move(error)));
    });
  }
  // An unknown message name exits with 2, apart from the 1 that signals a failed decode or
  // conversion.
  std::cerr << "unknown message: " << what << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "core-to-wire") {
    core_to_wire();
    return 0;
  }
  if (args.size() == 2 && args[0] == "wire-to-core") {
    // istreambuf_iterator reads stdin unformatted, so whitespace and every other byte of the
    // binary message are kept.
    const std::string bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    return wire_to_core(args[1], bytes);
  }
  std::cerr << "usage: convert_wire_tool core-to-wire | wire-to-core <what>\n";
  return 2;
}
