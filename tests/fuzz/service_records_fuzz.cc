// Fuzz target of the binary records of the scoring, administration and faucet
// services, as their replies (and requests, for the doubles' sake) arrive. The
// first byte picks the record, the rest is one body. A body that reads whole
// must write back to the same bytes (the encoding is canonical); a failure
// must carry a text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bcs/reader.h"
#include "bcs/writer.h"
#include "fuzz_check.h"
#include "net/service_records.h"

namespace {

using namespace vorn;

template <class Record>
void round_trip(std::span<const std::uint8_t> body) {
  auto decoded = bcs::read_all(body,
                               [](bcs::Reader& reader) { return net::read_record(reader, net::RecordTag<Record>{}); });
  if (!decoded.ok()) {
    fuzz::check(!decoded.error().message().empty(), "a read failure has a text");
    return;
  }
  bcs::BufferSink sink;
  bcs::Writer writer(sink);
  net::write_record(writer, decoded.value());
  fuzz::check(writer.status().ok(), "a record read writes back");
  auto bytes = std::move(sink).take();
  fuzz::check(std::equal(bytes.begin(), bytes.end(), body.begin(), body.end()),
              "a record writes back to the bytes it was read from");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> body(data + 1, size - 1);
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
