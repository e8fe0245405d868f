// Message bodies of the services that carry canonical binary records instead
// of protobuf: one record per gRPC message, no compression.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bcs/reader.h"
#include "bcs/writer.h"
#include "net/service_records.h"
#include "net/status.h"

namespace vorn::net {

// The record's bytes; a writer failure is Internal with the writer's text.
template <class Record>
base::Result<std::string, Status> encode_body(const Record& record) {
  bcs::BufferSink sink;
  bcs::Writer writer(sink);
  write_record(writer, record);
  auto written = writer.status();
  if (!written.ok()) return base::fail(Status(Code::Internal, written.error().message()));
  auto bytes = std::move(sink).take();
  return std::string(bytes.begin(), bytes.end());
}

// One record read from the whole body (bytes left over are an error); any
// read error is Internal with the reader's text. An empty body that does not
// hold a record counts as no message (nothing, not an error).
template <class Record>
base::Result<std::optional<Record>, Status> decode_body(std::string_view body) {
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  auto record = bcs::read_all(bytes, [](bcs::Reader& reader) { return read_record(reader, RecordTag<Record>{}); });
  if (!record.ok()) {
    if (body.empty()) return std::optional<Record>();
    return base::fail(Status(Code::Internal, record.error().message()));
  }
  return std::optional<Record>(std::move(record).value());
}

}  // namespace vorn::net
