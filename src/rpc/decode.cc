/*
 * Decodes protobuf messages in two passes: a Walker checks the raw wire bytes against the
 * message's descriptor, then libprotobuf parses them into a fresh message that is swapped into the
 * caller's only on success. The walker rejects bad keys, wire types, varints and lengths, invalid
 * UTF-8 in string fields and nesting that is too deep, recording a description and the field path
 * from the failure outward, which DecodeError::message turns into text. Module execution calls
 * build_descriptors once to build every descriptor up front, and encode writes deterministic
 * bytes. Protobuf logging is silenced before any decode or encode.
 */
#include "rpc/decode.h"

#include <climits>
#include <mutex>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include "base/utf8.h"

#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "vorn/rpc/checkpoint.pb.h"
#include "vorn/rpc/committee.pb.h"
#include "vorn/rpc/effects.pb.h"
#include "vorn/rpc/error_reason.pb.h"
#include "vorn/rpc/ledger_service.pb.h"
#include "vorn/rpc/manifest.pb.h"
#include "vorn/rpc/model.pb.h"
#include "vorn/rpc/object.pb.h"
#include "vorn/rpc/signature.pb.h"
#include "vorn/rpc/staking.pb.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/subscription_service.pb.h"
#include "vorn/rpc/system_state.pb.h"
#include "vorn/rpc/target.pb.h"
#include "vorn/rpc/transaction.pb.h"
#include "vorn/rpc/transaction_execution_service.pb.h"
#include "vorn/rpc/validator.pb.h"

namespace vorn::rpc {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// The 3-bit wire types of the protobuf encoding; the two group types are named only so that
// messages can mention them.
enum class WireType : std::uint32_t {
  Varint = 0,
  Fixed64 = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  Fixed32 = 5,
};

const char* wire_type_name(WireType wire_type) {
  switch (wire_type) {
    case WireType::Varint: return "varint";
    case WireType::Fixed64: return "64-bit";
    case WireType::LengthDelimited: return "length-delimited";
    case WireType::StartGroup: return "start-group";
    case WireType::EndGroup: return "end-group";
    case WireType::Fixed32: return "32-bit";
    default: return "unknown";
  }
}

// Every other field type, such as integers, bools and enums, is sent as a varint.
WireType declared_wire_type(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64: return WireType::Fixed64;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32: return WireType::Fixed32;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE: return WireType::LengthDelimited;
    case FieldDescriptor::TYPE_GROUP: return WireType::StartGroup;
    default: return WireType::Varint;
  }
}

// The name under which a field appears in a failure's path.
const std::string& path_name(const FieldDescriptor& field) {
  // real_containing_oneof skips the synthetic oneof of a proto3 optional field, so only members of
  // a declared oneof are reported under the oneof's name.
  const auto* oneof = field.real_containing_oneof();
  return oneof != nullptr ? oneof->name() : field.name();
}

// Only validates and stores nothing but the first failure; the path steps are appended as the
// recursion unwinds, innermost first.
class Walker {
 public:
  DecodeError error;

  // Succeeds only when the fields end exactly at end; depth is 0 for the top message.
  bool message(const Descriptor& descriptor, const std::uint8_t* p, const std::uint8_t* end, int depth,
               bool map_entry) {
    while (p != end) {
      std::uint64_t key = 0;
      const std::uint8_t* key_start = p;
      if (!varint(p, end, key)) return false;
      // A key takes at most five bytes, as libprotobuf reads it: a longer one
      // (zero bytes padding a small value included) spans more than 32 bits.
      if (key > 0xFFFFFFFFu || p - key_start > 5) return fail("key beyond 32 bits");
      // The low 3 bits are the wire type and the rest is the field number: key 0x12 is field 2,
      // length-delimited.
      const auto number = static_cast<int>(key >> 3);
      const auto wire_type = static_cast<WireType>(key & 7);
      if (number == 0) return fail("key of field number 0");
      // Groups (3 and 4) and the undefined values 6 and 7 are all refused here.
      if (wire_type != WireType::Varint && wire_type != WireType::Fixed64 && wire_type != WireType::LengthDelimited &&
          wire_type != WireType::Fixed32) {
        return fail("invalid wire type " + std::to_string(static_cast<std::uint32_t>(wire_type)));
      }
      const FieldDescriptor* field = descriptor.FindFieldByNumber(number);
      // A field the schema does not know is stepped over according to its wire type and is not an
      // error.
      if (field == nullptr) {
        if (!skip(wire_type, p, end)) return false;
        continue;
      }
      // With nested failures the path reads outward, for example Inner.x first and then
      // Outer.inner.
      if (!known_field(*field, wire_type, p, end, depth)) {
        // A map entry is not a message of the schema: its failures are named
        // by the map field that holds it.
        if (!map_entry) error.path.push_back({descriptor.name(), path_name(*field)});
        return false;
      }
    }
    return true;
  }

 private:
  bool fail(std::string description) {
    error.description = std::move(description);
    return false;
  }

  // Seven bits per byte, lowest group first: 0x96 0x01 gives 0x16 | (1 << 7) = 150. The tenth byte
  // may carry only bit 63, so a value above 1 there is refused.
  bool varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (p == end) return fail("truncated varint");
      const std::uint8_t b = *p++;
      if (i == 9 && b > 1) return fail("varint longer than 64 bits");
      v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) {
        value = v;
        return true;
      }
    }
    return fail("varint longer than 64 bits");  // not reached: byte 10 ends it or fails
  }

  bool fixed(std::size_t width, const std::uint8_t*& p, const std::uint8_t* end) {
    if (static_cast<std::size_t>(end - p) < width) {
      return fail(width == 4 ? "truncated 32-bit value" : "truncated 64-bit value");
    }
    p += width;
    return true;
  }

  bool length_delimited(const std::uint8_t*& p, const std::uint8_t* end, const std::uint8_t*& body,
                        const std::uint8_t*& body_end) {
    std::uint64_t length = 0;
    if (!varint(p, end, length)) return false;
    // The length is compared with the remaining bytes before any pointer is advanced, so no
    // pointer past end is ever formed.
    if (length > static_cast<std::uint64_t>(end - p)) {
      return fail("length runs past the end of the message");
    }
    body = p;
    body_end = p + length;
    p = body_end;
    return true;
  }

  bool skip(WireType wire_type, const std::uint8_t*& p, const std::uint8_t* end) {
    switch (wire_type) {
      case WireType::Varint: {
        std::uint64_t ignored = 0;
        return varint(p, end, ignored);
      }
      case WireType::Fixed64: return fixed(8, p, end);
      case WireType::Fixed32: return fixed(4, p, end);
      default: {
        const std::uint8_t* body = nullptr;
        const std::uint8_t* body_end = nullptr;
        return length_delimited(p, end, body, body_end);
      }
    }
  }

  // A packed body of fixed-width values must divide evenly, so 12 bytes of 32-bit values are three
  // values and 10 bytes fail; varints are walked one by one to the end.
  bool packed(const FieldDescriptor& field, const std::uint8_t* p, const std::uint8_t* end) {
    switch (declared_wire_type(field)) {
      case WireType::Fixed32:
        if ((end - p) % 4 != 0) return fail("packed 32-bit values of a length not a multiple of 4");
        return true;
      case WireType::Fixed64:
        if ((end - p) % 8 != 0) return fail("packed 64-bit values of a length not a multiple of 8");
        return true;
      default:
        while (p != end) {
          std::uint64_t ignored = 0;
          if (!varint(p, end, ignored)) return false;
        }
        return true;
    }
  }

  bool known_field(const FieldDescriptor& field, WireType wire_type, const std::uint8_t*& p, const std::uint8_t* end,
                   int depth) {
    const WireType declared = declared_wire_type(field);
    if (wire_type != declared) {
      // A packable repeated scalar may arrive length-delimited, in packed form, instead of as its
      // declared wire type.
      if (wire_type == WireType::LengthDelimited && field.is_packable()) {
        const std::uint8_t* body = nullptr;
        const std::uint8_t* body_end = nullptr;
        return length_delimited(p, end, body, body_end) && packed(field, body, body_end);
      }
      return fail(std::string("wrong wire type ") + wire_type_name(wire_type) + ", expected " +
                  wire_type_name(declared));
    }
    // A scalar of the declared type is only stepped over.
    if (wire_type == WireType::Varint || wire_type == WireType::Fixed64 || wire_type == WireType::Fixed32) {
      return skip(wire_type, p, end);
    }
    const std::uint8_t* body = nullptr;
    const std::uint8_t* body_end = nullptr;
    if (!length_delimited(p, end, body, body_end)) return false;
    // Only string fields are checked for UTF-8; bytes fields pass unchecked.
    if (field.type() == FieldDescriptor::TYPE_STRING) {
      if (!base::is_valid_utf8(body, static_cast<std::size_t>(body_end - body))) {
        return fail("string is not valid UTF-8");
      }
      return true;
    }
    if (field.type() != FieldDescriptor::TYPE_MESSAGE) return true;
    // The walk stops here rather than recursing past kMaxMessageNesting levels.
    if (depth >= kMaxMessageNesting) {
      return fail("messages nested deeper than " + std::to_string(kMaxMessageNesting));
    }
    // For a map field the entries are walked with map_entry set, so a failure inside one is named
    // by the map field.
    return message(*field.message_type(), body, body_end, depth + 1, field.is_map());
  }
};

}  // namespace

// For example, "truncated varint" with the path Inner.x and then Outer.inner gives "protobuf
// decode error: truncated varint at Inner.x in Outer.inner".
std::string DecodeError::message() const {
  std::string out = "protobuf decode error: " + description;
  bool first = true;
  for (const auto& step : path) {
    out += first ? " at " : " in ";
    out += step.message;
    out += '.';
    out += step.field;
    first = false;
  }
  return out;
}

void silence_protobuf_logging() {
  static std::once_flag once;
  // A null handler makes protobuf discard its log messages; call_once installs it a single time
  // for the whole process.
  std::call_once(once, [] { google::protobuf::SetLogHandler(nullptr); });
}

void build_descriptors() {
  // One descriptor per file: asking for it builds the file's (and the files
  // it imports), and the reflection of all the file's messages.
  const void* built[] = {
      google::rpc::ErrorInfo::descriptor(),
      google::rpc::Status::descriptor(),
      vorn::rpc::Checkpoint::descriptor(),
      vorn::rpc::ValidatorCommittee::descriptor(),
      vorn::rpc::ExecutedTransaction::descriptor(),
      vorn::rpc::ErrorReason_descriptor(),
      vorn::rpc::GetServiceInfoRequest::descriptor(),
      vorn::rpc::ModelWeightsManifest::descriptor(),
      vorn::rpc::ModelRegistry::descriptor(),
      vorn::rpc::Object::descriptor(),
      vorn::rpc::UserSignature::descriptor(),
      vorn::rpc::StakingPool::descriptor(),
      vorn::rpc::GetBalanceRequest::descriptor(),
      vorn::rpc::SubscribeCheckpointsRequest::descriptor(),
      vorn::rpc::Epoch::descriptor(),
      vorn::rpc::Target::descriptor(),
      vorn::rpc::Transaction::descriptor(),
      vorn::rpc::ExecuteTransactionRequest::descriptor(),
      vorn::rpc::ValidatorSet::descriptor(),
  };
  (void)built;
}

// Runs the wire walk alone, from depth 0, on a top message that is not a map entry.
base::Status<DecodeError> check_wire(const google::protobuf::Descriptor& descriptor,
                                     std::span<const std::uint8_t> bytes) {
  Walker walker;
  if (!walker.message(descriptor, bytes.data(), bytes.data() + bytes.size(), 0, false)) {
    return base::fail(std::move(walker.error));
  }
  return base::ok_unit;
}

base::Status<DecodeError> decode_into(google::protobuf::Message& message, std::span<const std::uint8_t> bytes) {
  silence_protobuf_logging();
  // ParseFromArray takes an int size, so longer input is refused before the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return base::fail(DecodeError{"message longer than 2 GiB", {}});
  }
  // On a wire failure the caller's message is left untouched.
  VORN_CHECK(check_wire(*message.GetDescriptor(), bytes));
  // The parse goes into an empty message of the same type, so a parser rejection also leaves the
  // caller's message as it was.
  std::unique_ptr<google::protobuf::Message> parsed(message.New());
  if (!parsed->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return base::fail(DecodeError{"rejected by the protobuf parser", {}});
  }
  // The old contents move into parsed and are freed with it.
  message.GetReflection()->Swap(&message, parsed.get());
  return base::ok_unit;
}

std::string encode(const google::protobuf::Message& message) {
  silence_protobuf_logging();
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Deterministic serialisation writes map entries in key order, so equal messages encode to
    // equal bytes.
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
  }
  return out;
}

}  // namespace vorn::rpc
