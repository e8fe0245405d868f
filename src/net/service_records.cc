/*
 * Encodes and decodes the side-service records in BCS. Each writer emits fields in declaration
 * order, and the matching reader reads them back in exactly that order, so the two must always
 * change together. A sequence is a length followed by its items, and an optional field is a some
 * or none marker followed by the value when present. Nested ManifestInput and GasCoinInfo records
 * have writers of their own but are read only through the helpers below, inside their enclosing
 * record.
 */
#include "net/service_records.h"

namespace vorn::net {
namespace {

// A float vector is its length then each value as f32, the form read_floats reads back through
// reader.seq. For example, {1.5, 2} becomes length 2 followed by two f32 values.
void write_floats(bcs::Writer& writer, const std::vector<float>& values) {
  writer.length(values.size());
  for (float v : values) writer.f32(v);
}

base::Result<std::vector<float>> read_floats(bcs::Reader& reader) {
  return reader.seq([](bcs::Reader& r) { return r.f32(); });
}

// Field order must match write_record(ManifestInput): url, checksum, size, then the optional
// decryption key.
base::Result<ManifestInput> read_manifest(bcs::Reader& reader) {
  ManifestInput record;
  VORN_TRY(record.url, reader.str());
  VORN_TRY(record.checksum, reader.str());
  VORN_TRY(record.size, reader.u64());
  VORN_TRY(record.decryption_key, reader.opt([](bcs::Reader& r) { return r.str(); }));
  return record;
}

// Amount is read before id and digest, matching write_record(GasCoinInfo).
base::Result<GasCoinInfo> read_coin(bcs::Reader& reader) {
  GasCoinInfo record;
  VORN_TRY(record.amount, reader.u64());
  VORN_TRY(record.id, reader.str());
  VORN_TRY(record.transfer_tx_digest, reader.str());
  return record;
}

}  // namespace

void write_record(bcs::Writer& writer, const ManifestInput& record) {
  writer.str(record.url);
  writer.str(record.checksum);
  writer.u64(record.size);
  // A present key writes the some marker then the string; an absent one writes only the none
  // marker. This is how read_manifest's reader.opt tells an empty key from no key.
  if (record.decryption_key) {
    writer.some();
    writer.str(*record.decryption_key);
  } else {
    writer.none();
  }
}

void write_record(bcs::Writer& writer, const ScoreRequest& record) {
  writer.str(record.data_url);
  writer.str(record.data_checksum);
  writer.u64(record.data_size);
  // The manifest count precedes the manifests, so that seq(read_manifest) on the reading side
  // knows how many follow.
  writer.length(record.model_manifests.size());
  for (const auto& manifest : record.model_manifests) write_record(writer, manifest);
  write_floats(writer, record.target_embedding);
  writer.u64(record.seed);
}

void write_record(bcs::Writer& writer, const ScoreResponse& record) {
  writer.u64(record.winner);
  write_floats(writer, record.loss_score);
  write_floats(writer, record.embedding);
  write_floats(writer, record.distance);
}

// Records without fields write nothing, so their message body is empty.
void write_record(bcs::Writer&, const HealthRequest&) {}
void write_record(bcs::Writer& writer, const HealthResponse& record) { writer.boolean(record.healthy); }
void write_record(bcs::Writer&, const AdvanceEpochRequest&) {}
void write_record(bcs::Writer& writer, const AdvanceEpochResponse& record) { writer.u64(record.epoch); }
void write_record(bcs::Writer& writer, const GasRequest& record) { writer.str(record.recipient); }

void write_record(bcs::Writer& writer, const GasCoinInfo& record) {
  writer.u64(record.amount);
  writer.str(record.id);
  writer.str(record.transfer_tx_digest);
}

void write_record(bcs::Writer& writer, const GasResponse& record) {
  writer.str(record.status);
  writer.length(record.coins_sent.size());
  for (const auto& coin : record.coins_sent) write_record(writer, coin);
}

// Reads fields in the order the ScoreRequest writer emits them; the manifests go through
// read_manifest one by one.
base::Result<ScoreRequest> read_record(bcs::Reader& reader, RecordTag<ScoreRequest>) {
  ScoreRequest record;
  VORN_TRY(record.data_url, reader.str());
  VORN_TRY(record.data_checksum, reader.str());
  VORN_TRY(record.data_size, reader.u64());
  VORN_TRY(record.model_manifests, reader.seq(read_manifest));
  VORN_TRY(record.target_embedding, read_floats(reader));
  VORN_TRY(record.seed, reader.u64());
  return record;
}

base::Result<ScoreResponse> read_record(bcs::Reader& reader, RecordTag<ScoreResponse>) {
  ScoreResponse record;
  VORN_TRY(record.winner, reader.u64());
  VORN_TRY(record.loss_score, read_floats(reader));
  VORN_TRY(record.embedding, read_floats(reader));
  VORN_TRY(record.distance, read_floats(reader));
  return record;
}

base::Result<HealthRequest> read_record(bcs::Reader&, RecordTag<HealthRequest>) { return HealthRequest{}; }

base::Result<HealthResponse> read_record(bcs::Reader& reader, RecordTag<HealthResponse>) {
  HealthResponse record;
  VORN_TRY(record.healthy, reader.boolean());
  return record;
}

base::Result<AdvanceEpochRequest> read_record(bcs::Reader&, RecordTag<AdvanceEpochRequest>) {
  return AdvanceEpochRequest{};
}

base::Result<AdvanceEpochResponse> read_record(bcs::Reader& reader, RecordTag<AdvanceEpochResponse>) {
  AdvanceEpochResponse record;
  VORN_TRY(record.epoch, reader.u64());
  return record;
}

base::Result<GasRequest> read_record(bcs::Reader& reader, RecordTag<GasRequest>) {
  GasRequest record;
  VORN_TRY(record.recipient, reader.str());
  return record;
}

// Reads the status, then the coin sequence, with each coin decoded by read_coin.
base::Result<GasResponse> read_record(bcs::Reader& reader, RecordTag<GasResponse>) {
  GasResponse record;
  VORN_TRY(record.status, reader.str());
  VORN_TRY(record.coins_sent, reader.seq(read_coin));
  return record;
}

}  // namespace vorn::net
