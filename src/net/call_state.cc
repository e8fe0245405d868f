#include "net/call_state.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <grpcpp/support/client_callback.h>

#include "base/utf8.h"

namespace vorn::net {
namespace {

// The status details travel in this trailer; read by its exact name (gRPC's
// own accessor also matches any shorter name it begins with) and never shown
// among the metadata.
constexpr std::string_view kDetailsKey = "grpc-status-details-bin";
// gRPC's own refusal of a reply over the 4 MiB limit reads
// "Received message larger than max (<size> vs. 4194304)".
constexpr std::string_view kLocalSizeFailure = "Received message larger than max (";
constexpr std::string_view kLocalSizeLimit = " vs. 4194304)";

std::string text_of(grpc::string_ref ref) { return std::string(ref.data(), ref.size()); }

}  // namespace

std::string buffer_bytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  for (const auto& slice : slices) {
    out.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  }
  return out;
}

void copy_metadata(const std::multimap<grpc::string_ref, grpc::string_ref>& from, Metadata& to, std::string* details) {
  for (const auto& [name, value] : from) {
    if (std::string_view(name.data(), name.size()) == kDetailsKey) {
      if (details) *details = text_of(value);
      continue;
    }
    to.append(text_of(name), text_of(value));
  }
}

// Asked of gRPC as its callback API asks it, through the reactor base class
// that holds the test.
bool trailers_only(grpc::ClientContext& context) {
  struct Probe final : grpc::internal::ClientReactor {
    void OnDone(const grpc::Status&) override {}
  };
  static const Probe probe;
  return probe.InternalTrailersOnly(context.c_call());
}

Final final_of(const grpc::Status& status, const grpc::ClientContext& context) {
  Final final;
  final.code = code_from_number(static_cast<int>(status.error_code()));
  final.message = base::utf8_lossy(status.error_message());
  copy_metadata(context.GetServerTrailingMetadata(), final.trailers, &final.details);
  return final;
}

std::optional<Status> failure_of(const Final& final, const Metadata& head) {
  if (final.code == Code::Ok) return std::nullopt;
  Code code = final.code;
  // gRPC's own refusal of an oversized reply; a server's ResourceExhausted passes as it is.
  if (code == Code::ResourceExhausted && final.message.starts_with(kLocalSizeFailure) &&
      final.message.ends_with(kLocalSizeLimit)) {
    code = Code::OutOfRange;
  }
  Metadata metadata = head;
  metadata.merge(final.trailers);
  return Status(code, final.message)
      .with_details(std::vector<std::uint8_t>(final.details.begin(), final.details.end()))
      .with_metadata(std::move(metadata));
}

}  // namespace vorn::net
