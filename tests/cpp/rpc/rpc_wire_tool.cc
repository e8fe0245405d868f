// A command-line bridge for the Python cross-decoding tests.
//
//   rpc_wire_tool requests
//       prints "<name> <hex bytes>" lines: requests built with the request
//       constructors and setters, for a second protobuf runtime to decode.
//   rpc_wire_tool decode <full message name>
//       decodes the message's bytes from stdin with decode_into; on success
//       writes the decoded message re-encoded to stdout and exits 0, else
//       prints the error text and exits 1.
#include <array>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "rpc/decode.h"
#include "rpc/field_mask_util.h"
#include "rpc/requests.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/subscription_service.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"

namespace {

using namespace vorn::rpc;

// Spells each byte as two lowercase hex digits, high nibble first, with no separators: the bytes
// 0x0A 0xFF give "0aff", and empty input gives an empty string.
std::string hex(const std::string& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Writes one output line: the name, a space, then the hex of the message's encoded bytes.
void print(const char* name, const google::protobuf::Message& message) {
  std::cout << name << ' ' << hex(encode(message)) << '\n';
}

// Builds a pay-coins transaction with two amounts and two recipients, so its repeated fields carry
// more than one entry, and copies its one coin in as the gas payment.
Transaction pay_transaction() {
  Transaction transaction;
  transaction.set_digest("4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi");
  transaction.set_sender(std::string(64, 'a'));
  auto* pay = transaction.mutable_kind()->mutable_pay_coins();
  auto* coin = pay->add_coins();
  coin->set_object_id(std::string(64, '1'));
  coin->set_version(0);
  coin->set_digest("11111111111111111111111111111111");
  pay->add_amounts(1);
  pay->add_amounts(300);
  pay->add_recipients(std::string(64, 'b'));
  pay->add_recipients(std::string(64, 'c'));
  *transaction.add_gas_payment() = *coin;
  return transaction;
}

// Builds a submit-data transaction that reaches several levels into nested manifest messages,
// holds a negative float among its embeddings, and has byte strings of zero bytes and of 0x7F
// bytes.
Transaction submit_transaction() {
  Transaction transaction;
  auto* submit = transaction.mutable_kind()->mutable_submit_data();
  submit->set_target_id("0x" + std::string(64, 'e'));
  submit->set_data_commitment(std::string(32, '\0'));
  auto* v1 = submit->mutable_data_manifest()->mutable_manifest()->mutable_version();
  v1->set_url("https://example.org/data.bin");
  v1->mutable_metadata()->mutable_version()->set_checksum(std::string(32, '\x7F'));
  v1->mutable_metadata()->mutable_version()->set_size(0);
  submit->add_embedding(1.0f);
  submit->add_embedding(-0.5f);
  submit->set_distance_score(0.0f);
  // Calling the mutable accessor with no setters marks the bond coin present, so it is encoded as
  // an empty nested message rather than left out.
  submit->mutable_bond_coin();
  return transaction;
}

// Returns one simple signature and one multisig; the multisig has a one-member committee whose
// member has weight 1 and an empty public key, with threshold 1 and bitmap 0.
std::vector<UserSignature> signatures() {
  UserSignature simple;
  simple.set_scheme(SIGNATURE_SCHEME_ED25519);
  simple.mutable_simple()->set_scheme(SIGNATURE_SCHEME_ED25519);
  simple.mutable_simple()->set_signature(std::string(64, '\x05'));
  simple.mutable_simple()->set_public_key(std::string(32, '\x06'));
  UserSignature multisig;
  multisig.set_scheme(SIGNATURE_SCHEME_MULTISIG);
  auto* aggregated = multisig.mutable_multisig();
  aggregated->add_signatures()->set_signature(std::string(64, '\x01'));
  aggregated->set_bitmap(0);
  auto* committee = aggregated->mutable_committee();
  auto* member = committee->add_members();
  member->mutable_public_key()->set_scheme(SIGNATURE_SCHEME_ED25519);
  member->mutable_public_key()->set_public_key("");
  member->set_weight(1);
  committee->set_threshold(1);
  return {simple, multisig};
}

// Prints each request line in a fixed order and returns 0; some request objects are changed and
// printed again, so each line shows the fields set up to that point.
int requests() {
  std::array<std::uint8_t, 32> id{};
  // Each id byte is i*9 truncated to a byte: i=28 gives 252, while i=29 gives 261, which wraps to
  // 5.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 9);

  auto get_object = new_get_object_request(id);
  get_object.set_version(0);
  *get_object.mutable_read_mask() = object_read_mask();
  print("get_object", get_object);
  print("get_object_latest", new_get_object_request(std::array<std::uint8_t, 32>{}));

  print("get_transaction",
        with_read_mask(with_digest({}, "4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi"), transaction_read_mask()));
  print("get_checkpoint_latest", with_read_mask(GetCheckpointRequest{}, checkpoint_read_mask()));
  GetCheckpointRequest by_number;
  by_number.set_sequence_number(0);
  print("get_checkpoint_by_number", with_read_mask(std::move(by_number), checkpoint_read_mask()));

  print("get_epoch_current", with_read_mask(GetEpochRequest{}, system_state_read_mask()));
  GetEpochRequest epoch_zero;
  epoch_zero.set_epoch(0);
  print("get_epoch_zero", with_read_mask(std::move(epoch_zero), epoch_read_mask()));

  GetBalanceRequest balance;
  balance.set_owner(std::string(64, 'f'));
  print("get_balance", balance);

  ListOwnedObjectsRequest owned;
  owned.set_owner(std::string(64, 'f'));
  owned.set_page_size(100);
  owned.set_object_type("Coin");
  *owned.mutable_read_mask() = object_read_mask();
  print("list_owned_first", owned);
  // A two-byte token with a zero byte checks that a bytes field keeps embedded zeros; the token is
  // then reset to the empty string.
  owned.set_page_token(std::string("\x00\xFF", 2));
  print("list_owned_next", owned);
  owned.set_page_token("");
  print("list_owned_empty_token", owned);

  ListTargetsRequest targets;
  targets.set_status("open");
  targets.set_epoch(3);
  targets.set_page_size(10);
  *targets.mutable_read_mask() = target_read_mask(std::nullopt);
  print("list_targets", targets);

  print("get_challenge", with_challenge_id({}, "0x" + std::string(64, 'c')));

  ListChallengesRequest challenges;
  challenges.set_target_id("0x" + std::string(64, 'e'));
  challenges.set_status("");
  challenges.set_epoch(0);
  // The largest 32-bit unsigned value sits at the top of the page size's range.
  challenges.set_page_size(4294967295u);
  print("list_challenges", challenges);

  print("subscribe_checkpoints", with_read_mask(SubscribeCheckpointsRequest{}, subscribe_checkpoints_read_mask()));

  print("execute_transaction",
        with_read_mask(with_signatures(new_execute_transaction_request(pay_transaction()), signatures()),
                       execute_transaction_read_mask()));
  auto simulate = with_read_mask(with_transaction({}, submit_transaction()), simulate_transaction_read_mask());
  print("simulate_transaction", simulate);
  // Prints the same simulate request again with mode set to -1.
  simulate.set_mode(-1);
  print("simulate_transaction_mode", simulate);
  return 0;
}

// Makes sure every generated file is linked in and registered.
void register_messages() {
  (void)GetServiceInfoResponse::descriptor();
  (void)GetObjectResponse::descriptor();
  (void)GetTransactionResponse::descriptor();
  (void)GetCheckpointResponse::descriptor();
  (void)GetEpochResponse::descriptor();
  (void)GetBalanceResponse::descriptor();
  (void)ListOwnedObjectsResponse::descriptor();
  (void)ListTargetsResponse::descriptor();
  (void)GetChallengeResponse::descriptor();
  (void)ListChallengesResponse::descriptor();
  (void)SubscribeCheckpointsResponse::descriptor();
  (void)ExecuteTransactionResponse::descriptor();
  (void)SimulateTransactionResponse::descriptor();
  (void)google::rpc::Status::descriptor();
  (void)google::rpc::ErrorInfo::descriptor();
}

// Returns 2 when no type with this full name is registered; otherwise it decodes all of stdin into
// a fresh instance and exits 1 with the error text, or 0 with the raw re-encoded bytes.
int decode_stdin(const std::string& name) {
  // Touching each descriptor first makes sure the generated files are registered before the pool
  // lookup runs.
  register_messages();
  const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
  if (descriptor == nullptr) {
    std::cerr << "unknown message " << name << '\n';
    return 2;
  }
  std::unique_ptr<google::protobuf::Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto status = decode_into(*message, as_bytes(input));
  if (!status.ok()) {
    // The error text goes to stdout with no trailing newline, just as the encoded bytes are
    // written on success.
    std::cout << status.error().message();
    return 1;
  }
  std::cout << encode(*message);
  return 0;
}

}  // namespace

// Dispatches on the first argument with an exact argument count: "requests" takes nothing after it
// and "decode" exactly one; anything else, extra arguments included, prints usage and exits 2.
int main(int argc, char** argv) {
  // The tool writes only through iostreams, so unsyncing them from C stdio is harmless here.
  std::ios::sync_with_stdio(false);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "requests" && argc == 2) return requests();
  if (command == "decode" && argc == 3) return decode_stdin(argv[2]);
  std::cerr << "usage: rpc_wire_tool requests | decode <full message name>\n";
  return 2;
}
