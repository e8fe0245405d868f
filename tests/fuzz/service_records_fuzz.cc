// Fuzz target of the binary records of the scoring, administration and faucet
// services, as their replies (and requests, for the doubles' sake) arrive. The
// first byte picks the record, the rest is one body. A body that reads must
// write back to the same bytes (the encoding is canonical); a failure must be
// an Internal status with a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/bcs_codec.h"
#include "net/service_records.h"

namespace {

using namespace vorn;

template <class Record>
void round_trip(std::string_view body) {
  auto decoded = net::decode_body<Record>(body);
  if (!decoded.ok()) {
    fuzz::check(decoded.error().code() == net::Code::Internal, "a read failure is Internal");
    fuzz::check(!decoded.error().message().empty(), "a read failure has a text");
    return;
  }
  if (!decoded.value()) {
    fuzz::check(body.empty(), "only an empty body reads as no record");
    return;
  }
  auto encoded = net::encode_body(*decoded.value());
  fuzz::check(encoded.ok(), "a record read writes back");
  fuzz::check(encoded.value() == body, "a record writes back to the bytes it was read from");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 8) {
    case 0: round_trip<net::ScoreRequest>(body); break;
    case 1: round_trip<net::ScoreResponse>(body); break;
    case 2: round_trip<net::HealthRequest>(body); break;
    case 3: round_trip<net::HealthResponse>(body); break;
    case 4: round_trip<net::AdvanceEpochRequest>(body); break;
    case 5: round_trip<net::AdvanceEpochResponse>(body); break;
    case 6: round_trip<net::GasRequest>(body); break;
    default: round_trip<net::GasResponse>(body); break;
  }
  return 0;
}
