// Methods, request constructors, fixed read masks and status details compared
// with an independent transcription (tests/data/rpc_request_transcription.json),
// made without reading this code.
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rpc/decode.h"
#include "rpc/field_mask_util.h"
#include "rpc/methods.h"
#include "rpc/requests.h"
#include "rpc/status_details.h"
#include "wire_bytes.h"

namespace vorn::rpc {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using nlohmann::json;
using Paths = std::vector<std::string>;

// Parses the transcription file once, on first use, and keeps it in a function-local static so
// every test shares one copy. The directory comes from the VORN_TEST_DATA_DIR definition. A
// missing or malformed file makes json::parse throw in whichever test runs first.
const json& transcription() {
  static const json data = [] {
    std::ifstream in(VORN_TEST_DATA_DIR "/rpc_request_transcription.json");
    return json::parse(in);
  }();
  return data;
}

// The transcription stores hex without separators, so the spaces testing::hex puts between bytes
// are removed before comparing.
std::string hex_of(const std::string& data) {
  std::string out = testing::hex(data);
  std::erase(out, ' ');
  return out;
}

// Reads two hex digits per byte, and a trailing odd digit is dropped: for "abc" only "ab" is read.
// Empty text gives an empty string, and a non-hex pair makes std::stoi throw.
std::string from_hex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Two overloads give one Paths type for both a built FieldMask and a fixed array of path
// constants, so the two compare directly.
Paths paths_of(const FieldMask& mask) { return {mask.paths().begin(), mask.paths().end()}; }

template <std::size_t N>
Paths paths_of(const std::array<std::string_view, N>& paths) {
  return {paths.begin(), paths.end()};
}

// Looks a message type up by full name in the generated pool. It returns a new default instance
// owned by the caller, or nullptr when no such type is registered.
std::unique_ptr<Message> new_message(const std::string& full_name) {
  // Referencing one type of each service file links and registers them all.
  (void)GetObjectRequest::descriptor();
  (void)GetBalanceRequest::descriptor();
  (void)SubscribeCheckpointsRequest::descriptor();
  (void)ExecuteTransactionRequest::descriptor();
  const Descriptor* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (descriptor == nullptr) return nullptr;
  return std::unique_ptr<Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

TEST(RequestTranscription, MethodPathsAndMessages) {
  // Maps each transcribed method name to the path constant the client uses. The size check below
  // makes the two lists match one to one.
  const std::map<std::string, std::string_view> constants = {
      {"GetServiceInfo", methods::kGetServiceInfo},
      {"GetObject", methods::kGetObject},
      {"GetTransaction", methods::kGetTransaction},
      {"GetCheckpoint", methods::kGetCheckpoint},
      {"GetEpoch", methods::kGetEpoch},
      {"GetBalance", methods::kGetBalance},
      {"ListOwnedObjects", methods::kListOwnedObjects},
      {"ListTargets", methods::kListTargets},
      {"GetChallenge", methods::kGetChallenge},
      {"ListChallenges", methods::kListChallenges},
      {"SubscribeCheckpoints", methods::kSubscribeCheckpoints},
      {"ExecuteTransaction", methods::kExecuteTransaction},
      {"SimulateTransaction", methods::kSimulateTransaction},
  };
  const auto& services = transcription()["services"];
  ASSERT_EQ(services.size(), constants.size());
  // The new_message call that follows runs only to register the service descriptors, so that
  // FindMethodByName can find them.
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  (void)new_message("vorn.rpc.GetObjectRequest");
  for (const auto& entry : services) {
    const std::string method = entry["method"];
    ASSERT_TRUE(constants.contains(method)) << method;
    EXPECT_EQ(constants.at(method), entry["path"].get<std::string>()) << method;
    // Paths take the form /vorn.rpc.<service>/<method>, while descriptor lookup uses the dotted
    // vorn.rpc.<service>.<method>.
    EXPECT_EQ(entry["path"].get<std::string>(), "/vorn.rpc." + entry["service"].get<std::string>() + "/" + method);

    const auto* declared = pool->FindMethodByName("vorn.rpc." + entry["service"].get<std::string>() + "." + method);
    ASSERT_NE(declared, nullptr) << method;
    EXPECT_EQ(declared->input_type()->full_name(), entry["request"].get<std::string>());
    EXPECT_EQ(declared->output_type()->full_name(), entry["response"].get<std::string>());
    EXPECT_FALSE(declared->client_streaming()) << method;
    // No method may stream from the client, and server streaming must match the transcription's
    // kind exactly.
    EXPECT_EQ(declared->server_streaming(), entry["kind"] == "server_streaming") << method;
  }
  const auto& examples = transcription()["method_path_examples"];
  EXPECT_EQ(methods::kGetBalance, examples["GetBalance"].get<std::string>());
  EXPECT_EQ(methods::kSubscribeCheckpoints, examples["SubscribeCheckpoints"].get<std::string>());
}

// The keys the transcription lists are (tag << 3) | wire type of the declared fields.
TEST(RequestTranscription, RequestFieldKeys) {
  for (const auto& [name, request] : transcription()["requests"].items()) {
    auto message = new_message("vorn.rpc." + name);
    ASSERT_NE(message, nullptr) << name;
    const Descriptor* descriptor = message->GetDescriptor();
    // Equal field counts mean the transcription names every declared field, not just some.
    ASSERT_EQ(static_cast<std::size_t>(descriptor->field_count()), request["fields"].size()) << name;
    for (const auto& field : request["fields"]) {
      const FieldDescriptor* declared = descriptor->FindFieldByName(field["name"]);
      ASSERT_NE(declared, nullptr) << name << "." << field["name"];
      EXPECT_EQ(declared->number(), field["tag"].get<int>());
      // The three integer C++ types use wire type 0 (varint), and every other field counts as wire
      // type 2. So a string in field 3 gives 3 × 8 + 2 = 26, which the transcription gives as hex
      // text such as 1a.
      const bool varint = declared->cpp_type() == FieldDescriptor::CPPTYPE_UINT64 ||
                          declared->cpp_type() == FieldDescriptor::CPPTYPE_UINT32 ||
                          declared->cpp_type() == FieldDescriptor::CPPTYPE_INT32;
      const int key = declared->number() * 8 + (varint ? 0 : 2);
      EXPECT_EQ(key, std::stoi(field["key"].get<std::string>(), nullptr, 16)) << name << "." << field["name"];
    }
  }
}

TEST(RequestTranscription, FixedReadMasks) {
  struct Mask {
    FieldMask (*build)();
    Paths constant;  // the path list or the text the mask is built from
  };
  // Each entry pairs the function that builds a mask with the constant it comes from. For the two
  // masks made from text, the constant is a one-element list holding the whole text.
  const std::map<std::string, Mask> masks = {
      {"object", {object_read_mask, paths_of(kObjectReadPaths)}},
      {"transaction", {transaction_read_mask, paths_of(kTransactionReadPaths)}},
      {"checkpoint", {checkpoint_read_mask, paths_of(kCheckpointReadPaths)}},
      {"epoch_query", {epoch_read_mask, paths_of(kEpochReadPaths)}},
      {"latest_system_state", {system_state_read_mask, paths_of(kSystemStateReadPaths)}},
      {"architecture_version", {architecture_version_read_mask, paths_of(kArchitectureVersionReadPaths)}},
      {"execute", {execute_transaction_read_mask, paths_of(kExecuteTransactionReadPaths)}},
      {"simulate", {simulate_transaction_read_mask, paths_of(kSimulateTransactionReadPaths)}},
      {"subscribe_checkpoints", {subscribe_checkpoints_read_mask, {std::string(kSubscribeCheckpointsReadMask)}}},
      {"list_targets_default", {[] { return target_read_mask(std::nullopt); }, {std::string(kDefaultTargetReadMask)}}},
  };
  const auto& transcribed = transcription()["read_masks"];
  // This size check, together with the contains check below, makes every transcribed mask map to
  // exactly one builder.
  ASSERT_EQ(transcribed.size(), masks.size());
  for (const auto& [name, entry] : transcribed.items()) {
    ASSERT_TRUE(masks.contains(name)) << name;
    const Mask& mask = masks.at(name);
    EXPECT_EQ(paths_of(mask.build()), entry["paths"].get<Paths>()) << name;
    // Masks built with from_str are compared by their source text, and the others by their path
    // list.
    if (entry["built_with"] == "from_str") {
      EXPECT_EQ(mask.constant, Paths{entry["text"].get<std::string>()}) << name;
    } else {
      EXPECT_EQ(mask.constant, entry["paths"].get<Paths>()) << name;
    }
  }
}

// --- constructors and setters ------------------------------------------------

const std::string kText = "new text";
// These values differ from the "old" and 9 that fill writes, so a setter that stores them shows up
// as a changed field.
FieldMask new_mask() { return FieldMaskUtil::from_paths({"new.path", "other"}); }
Transaction new_transaction() {
  Transaction transaction;
  transaction.set_digest("new digest");
  return transaction;
}
std::vector<UserSignature> new_signatures() {
  UserSignature a, b;
  a.set_scheme(SIGNATURE_SCHEME_MULTISIG);
  b.set_scheme(SIGNATURE_SCHEME_ED25519);
  return {a, b};
}

// Every field of `message` given a value that no setter writes.
void fill(Message& message) {
  const auto* reflection = message.GetReflection();
  const Descriptor* descriptor = message.GetDescriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    const auto* oneof = field->real_containing_oneof();
    // Once one member of a oneof is set, the rest are skipped. Setting another would clear the
    // first, leaving the oneof holding only the last member.
    if (oneof != nullptr && reflection->HasOneof(message, oneof)) continue;
    // Repeated message fields get one default element, and repeated scalars stay empty.
    if (field->is_repeated()) {
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) reflection->AddMessage(&message, field);
      continue;
    }
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING: reflection->SetString(&message, field, "old"); break;
      case FieldDescriptor::CPPTYPE_UINT64: reflection->SetUInt64(&message, field, 9); break;
      case FieldDescriptor::CPPTYPE_UINT32: reflection->SetUInt32(&message, field, 9); break;
      case FieldDescriptor::CPPTYPE_INT32: reflection->SetInt32(&message, field, 9); break;
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        Message* nested = reflection->MutableMessage(&message, field);
        // Masks and transactions get a recognisable "old" value, while other message fields are
        // only made present.
        if (auto* mask = dynamic_cast<FieldMask*>(nested)) mask->add_paths("old");
        if (auto* transaction = dynamic_cast<Transaction*>(nested)) transaction->set_digest("old");
        break;
      }
      // Any other field type fails the test and names the field.
      default: FAIL() << field->full_name();
    }
  }
}

// MessageDifferencer compares a and b on this one field only, treating it the same way on both
// sides.
bool field_equal(const Message& a, const Message& b, const FieldDescriptor* field) {
  MessageDifferencer differencer;
  std::vector<const FieldDescriptor*> fields = {field};
  return differencer.CompareWithFields(a, b, fields, fields);
}

// The value a setter was given, in the field it sets.
void expect_field_holds_argument(const Message& message, const FieldDescriptor* field, const std::string& op) {
  const auto* reflection = message.GetReflection();
  if (field->is_repeated()) {
    // Any repeated field is read as ExecuteTransactionRequest's signatures, because
    // with_signatures is the one setter in the table that writes a list.
    const auto& signatures = static_cast<const ExecuteTransactionRequest&>(message).signatures();
    const auto expected = new_signatures();
    ASSERT_EQ(static_cast<std::size_t>(signatures.size()), expected.size()) << op;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(MessageDifferencer::Equals(signatures[static_cast<int>(i)], expected[i])) << op;
    }
  } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    // String setters all receive kText, so every changed string field must hold it.
    EXPECT_EQ(reflection->GetString(message, field), kText) << op;
  } else if (field->message_type() == FieldMask::descriptor()) {
    EXPECT_TRUE(MessageDifferencer::Equals(reflection->GetMessage(message, field), new_mask())) << op;
  } else if (field->message_type() == Transaction::descriptor()) {
    EXPECT_TRUE(MessageDifferencer::Equals(reflection->GetMessage(message, field), new_transaction())) << op;
  } else {
    // A changed field of any other kind means a setter wrote something it was not given.
    ADD_FAILURE() << op << " sets " << field->name();
  }
}

// Wraps a with_read_mask overload of the form R(R, FieldMask) in the table's common signature.
// Passing it as a function pointer picks the overload for R, and the input message is cast to R
// and copied into the call.
template <class R>
std::function<std::unique_ptr<Message>(const Message&)> setter(R (*apply)(R, FieldMask)) {
  return [apply](const Message& m) {
    return std::unique_ptr<Message>(new R(apply(static_cast<const R&>(m), new_mask())));
  };
}

TEST(RequestTranscription, SettersReplaceExactlyTheirField) {
  using Apply = std::function<std::unique_ptr<Message>(const Message&)>;
  const std::map<std::string, Apply> setters = {
      {"GetTransactionRequest::with_digest",
       [](const Message& m) -> std::unique_ptr<Message> {
         return std::make_unique<GetTransactionRequest>(with_digest(static_cast<const GetTransactionRequest&>(m),
                                                                    kText));
       }},
      {"GetChallengeRequest::with_challenge_id",
       [](const Message& m) -> std::unique_ptr<Message> {
         return std::make_unique<GetChallengeRequest>(with_challenge_id(static_cast<const GetChallengeRequest&>(m),
                                                                        kText));
       }},
      {"ExecuteTransactionRequest::with_signatures",
       [](const Message& m) -> std::unique_ptr<Message> {
         return std::make_unique<ExecuteTransactionRequest>(
             with_signatures(static_cast<const ExecuteTransactionRequest&>(m), new_signatures()));
       }},
      {"SimulateTransactionRequest::with_transaction",
       [](const Message& m) -> std::unique_ptr<Message> {
         return std::make_unique<SimulateTransactionRequest>(
             with_transaction(static_cast<const SimulateTransactionRequest&>(m), new_transaction()));
       }},
      {"GetEpochRequest::with_read_mask", setter<GetEpochRequest>(with_read_mask)},
      {"GetCheckpointRequest::with_read_mask", setter<GetCheckpointRequest>(with_read_mask)},
      {"GetTransactionRequest::with_read_mask", setter<GetTransactionRequest>(with_read_mask)},
      {"SubscribeCheckpointsRequest::with_read_mask", setter<SubscribeCheckpointsRequest>(with_read_mask)},
      {"ExecuteTransactionRequest::with_read_mask", setter<ExecuteTransactionRequest>(with_read_mask)},
      {"SimulateTransactionRequest::with_read_mask", setter<SimulateTransactionRequest>(with_read_mask)},
  };
  std::set<std::string> seen;
  // Each setter runs on a filled message. Every field that then differs must hold the setter's
  // argument, and the set of changed fields must equal the transcription's "sets" exactly.
  for (const auto& op : transcription()["constructors"]) {
    const std::string name = op["op"];
    if (name.ends_with("::new")) continue;  // constructors: next test
    seen.insert(name);
    ASSERT_TRUE(setters.contains(name)) << name;
    // The message type is the op name before "::", e.g. GetEpochRequest from
    // GetEpochRequest::with_read_mask.
    auto before = new_message("vorn.rpc." + name.substr(0, name.find("::")));
    ASSERT_NE(before, nullptr) << name;
    fill(*before);
    const auto after = setters.at(name)(*before);

    std::set<std::string> changed;
    const Descriptor* descriptor = before->GetDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
      const FieldDescriptor* field = descriptor->field(i);
      if (field_equal(*before, *after, field)) continue;
      changed.insert(field->name());
      expect_field_holds_argument(*after, field, name);
    }
    std::set<std::string> sets;
    for (const auto& [field, _] : op["sets"].items()) sets.insert(field);
    EXPECT_EQ(changed, sets) << name;
  }
  // Every setter in the table must appear in the transcription. With the contains check above,
  // this makes the two lists equal.
  EXPECT_EQ(seen.size(), setters.size());
}

TEST(RequestTranscription, ConstructorsSetTheirFieldsAndNothingElse) {
  std::array<std::uint8_t, 32> id{};
  // Byte i is 255 - 7i, running from 255 down to 38. Every byte is nonzero and distinct, so a lost
  // or reordered byte changes the hex text.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(255 - i * 7);
  const std::map<std::string, std::unique_ptr<Message>> built = [&] {
    std::map<std::string, std::unique_ptr<Message>> out;
    out["GetObjectRequest::new"] = std::make_unique<GetObjectRequest>(new_get_object_request(id));
    out["ExecuteTransactionRequest::new"] =
        std::make_unique<ExecuteTransactionRequest>(new_execute_transaction_request(new_transaction()));
    return out;
  }();
  std::size_t seen = 0;
  for (const auto& op : transcription()["constructors"]) {
    const std::string name = op["op"];
    if (!name.ends_with("::new")) continue;
    ++seen;
    ASSERT_TRUE(built.contains(name)) << name;
    const Message& message = *built.at(name);
    std::vector<const FieldDescriptor*> present;
    // ListFields reports only present fields (set scalars and non-empty repeated fields), so this
    // compares exactly the set fields with the transcription.
    message.GetReflection()->ListFields(message, &present);
    std::set<std::string> present_names;
    for (const auto* field : present) present_names.insert(field->name());
    std::set<std::string> sets;
    for (const auto& [field, _] : op["sets"].items()) sets.insert(field);
    EXPECT_EQ(present_names, sets) << name;
    // "absent" and "empty" are optional lists, and value() substitutes an empty array when the key
    // is missing.
    for (const auto& absent : op.value("absent", json::array())) {
      EXPECT_FALSE(present_names.contains(absent.get<std::string>())) << name << " " << absent;
    }
    for (const auto& empty : op.value("empty", json::array())) {
      const auto* field = message.GetDescriptor()->FindFieldByName(empty.get<std::string>());
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(message.GetReflection()->FieldSize(message, field), 0) << name;
    }
  }
  // Each constructor built above must be covered by the transcription.
  EXPECT_EQ(seen, built.size());
  // The transaction passed to the constructor must come back equal, not just present.
  EXPECT_TRUE(MessageDifferencer::Equals(
      static_cast<const ExecuteTransactionRequest&>(*built.at("ExecuteTransactionRequest::new")).transaction(),
      new_transaction()));
}

// --- byte examples --------------------------------------------------------------

// The example's message built from its "fields" through reflection.
std::unique_ptr<Message> build_example(const json& example) {
  // Returns nullptr for an unknown message or field name, or for a field type it cannot set; the
  // caller reports this as a failure.
  auto message = new_message(example["message"]);
  if (message == nullptr) return nullptr;
  const auto* reflection = message->GetReflection();
  for (const auto& [name, value] : example["fields"].items()) {
    const FieldDescriptor* field = message->GetDescriptor()->FindFieldByName(name);
    if (field == nullptr) return nullptr;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(message.get(), field, value.get<std::string>());
        break;
      case FieldDescriptor::CPPTYPE_UINT64: reflection->SetUInt64(message.get(), field, value); break;
      case FieldDescriptor::CPPTYPE_UINT32: reflection->SetUInt32(message.get(), field, value); break;
      case FieldDescriptor::CPPTYPE_INT32: reflection->SetInt32(message.get(), field, value); break;
      // Every message-typed field is taken to be a FieldMask and filled through from_paths, so
      // empty paths in the example are dropped.
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        auto& mask = static_cast<FieldMask&>(*reflection->MutableMessage(message.get(), field));
        mask = FieldMaskUtil::from_paths(value.get<Paths>());
        break;
      }
      default: return nullptr;
    }
  }
  return message;
}

TEST(RequestTranscription, ByteExamples) {
  for (const auto& example : transcription()["byte_examples"]) {
    const std::string name = example["name"];
    const std::string expected = example["hex"];
    // Decode examples run the other way. The hex is parsed into the named message and read as a
    // GetBalanceResponse, and a null expected balance means the field must be absent.
    if (example.value("decode", false)) {
      auto message = new_message(example["message"]);
      ASSERT_NE(message, nullptr) << name;
      ASSERT_TRUE(decode_into(*message, as_bytes(from_hex(expected))).ok()) << name;
      const auto& balance = example["expect"]["balance"];
      const auto& reply = static_cast<const GetBalanceResponse&>(*message);
      EXPECT_EQ(reply.has_balance(), !balance.is_null()) << name;
      if (!balance.is_null()) {
        EXPECT_EQ(reply.balance(), balance.get<std::uint64_t>()) << name;
      }
      continue;
    }
    // The constructor example is checked through both its span and ObjectID overloads first. The
    // reflection build below then also runs for it.
    if (example.value("build", "") == "GetObjectRequest::new") {
      const std::string raw = from_hex(example["object_id_bytes"]);
      ASSERT_EQ(raw.size(), 32u);
      types::ObjectID id;
      std::copy(raw.begin(), raw.end(), id.bytes.begin());
      const auto from_span = new_get_object_request(std::span<const std::uint8_t, 32>(id.bytes));
      EXPECT_EQ(from_span.object_id(), example["fields"]["object_id"].get<std::string>()) << name;
      EXPECT_EQ(hex_of(encode(from_span)), expected) << name;
      EXPECT_EQ(hex_of(encode(new_get_object_request(id))), expected) << name;
    }
    const auto built = build_example(example);
    ASSERT_NE(built, nullptr) << name;
    EXPECT_EQ(hex_of(encode(*built)), expected) << name;
    // Where given, length counts bytes, which is half the number of hex digits.
    if (example.contains("length")) {
      EXPECT_EQ(expected.size() / 2, example["length"].get<std::size_t>()) << name;
    }
  }
}

// --- FieldMaskUtil --------------------------------------------------------------

TEST(RequestTranscription, FieldMaskUtilCases) {
  const auto& cases = transcription()["field_mask_util"];
  // Each case is a pair of input text and expected paths.
  for (const auto& c : cases["from_str_cases"]) {
    EXPECT_EQ(paths_of(FieldMaskUtil::from_str(c[0].get<std::string>())), c[1].get<Paths>()) << c[0];
  }
  for (const auto& c : cases["from_paths_cases"]) {
    const Paths given = c[0].get<Paths>();
    EXPECT_EQ(paths_of(FieldMaskUtil::from_paths(given)), c[1].get<Paths>()) << c[0];
    // from_paths also runs over string_views pointing into given, which outlives them, so both
    // overloads must agree.
    const std::vector<std::string_view> views(given.begin(), given.end());
    EXPECT_EQ(paths_of(FieldMaskUtil::from_paths(std::span<const std::string_view>(views))), c[1].get<Paths>()) << c[0];
  }
}

// --- status details -------------------------------------------------------------

TEST(RequestTranscription, StatusDetails) {
  const auto& status = transcription()["status_details"];
  const auto& urls = status["type_urls"];
  EXPECT_EQ(detail_type_url<google::rpc::ErrorInfo>(), urls["error_info"].get<std::string>());
  EXPECT_EQ(detail_type_url<google::rpc::BadRequest>(), urls["bad_request"].get<std::string>());
  EXPECT_EQ(detail_type_url<google::rpc::RetryInfo>(), urls["retry_info"].get<std::string>());

  const auto& values = status["detail_values"];
  // Each case builds a list of Any entries from (type URL, value name) pairs. Values are looked up
  // by name in detail_values and decoded from hex.
  for (const auto& c : status["cases"]) {
    google::protobuf::RepeatedPtrField<google::protobuf::Any> details;
    for (const auto& entry : c["entries"]) {
      auto* any = details.Add();
      any->set_type_url(entry[0].get<std::string>());
      any->set_value(from_hex(values[entry[1].get<std::string>()]));
    }
    const auto got = error_details_from_status_details(details);
    const std::string label = c["entries"].dump();
    // A null expect means the details must yield no result at all.
    ASSERT_EQ(got.has_value(), !c["expect"].is_null()) << label;
    if (!got) continue;
    // Checks one optional detail. If the key is absent from expect, the detail must be empty; if
    // present, its encoding must equal the named hex value.
    auto slot = [&](const char* key, const auto& value) {
      if (!c["expect"].contains(key)) {
        EXPECT_FALSE(value.has_value()) << label << " " << key;
        return;
      }
      ASSERT_TRUE(value.has_value()) << label << " " << key;
      EXPECT_EQ(hex_of(encode(*value)), values[c["expect"][key].get<std::string>()].get<std::string>()) << label;
    };
    slot("error_info", got->error_info);
    slot("bad_request", got->bad_request);
    slot("retry_info", got->retry_info);
  }

  const auto& example = status["status_bytes_example"];
  const std::string bytes = from_hex(example["hex"]);
  // The whole Status example is decoded, and its code, message and raw details are compared before
  // the byte-level helper runs on the same bytes.
  auto decoded = decode<google::rpc::Status>(bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->code(), example["code"].get<int>());
  EXPECT_EQ(decoded->message(), example["message"].get<std::string>());
  ASSERT_EQ(static_cast<std::size_t>(decoded->details_size()), example["details"].size());
  for (int i = 0; i < decoded->details_size(); ++i) {
    EXPECT_EQ(decoded->details(i).type_url(), example["details"][i][0].get<std::string>());
    EXPECT_EQ(hex_of(decoded->details(i).value()), example["details"][i][1].get<std::string>());
  }
  const auto from_bytes = error_details_from_status_bytes(as_bytes(bytes));
  ASSERT_TRUE(from_bytes.has_value());
  ASSERT_TRUE(from_bytes->retry_info.has_value());
  // The example's bytes must carry a retry delay of 3 seconds.
  EXPECT_EQ(from_bytes->retry_info->retry_delay().seconds(), 3);
}

}  // namespace
}  // namespace vorn::rpc
