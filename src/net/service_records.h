// The records of the scoring, administration and faucet services, carried as
// canonical binary (BCS) message bodies: fields in the order listed, no names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "bcs/reader.h"
#include "bcs/writer.h"

namespace vorn::net {

// One model manifest inside a ScoreRequest. A missing decryption_key and an empty one encode
// differently: none versus some followed by an empty string.
struct ManifestInput {
  std::string url;
  std::string checksum;
  std::uint64_t size = 0;
  std::optional<std::string> decryption_key;
};

// The request sent to Score, with its fields in wire order. model_manifests and target_embedding
// are length-prefixed sequences.
struct ScoreRequest {
  std::string data_url;
  std::string data_checksum;
  std::uint64_t data_size = 0;
  std::vector<ManifestInput> model_manifests;
  std::vector<float> target_embedding;
  std::uint64_t seed = 0;
};

// The reply of Score, read in the order winner, loss_score, embedding, distance; each float vector
// is length-prefixed.
struct ScoreResponse {
  std::uint64_t winner = 0;
  std::vector<float> loss_score;
  std::vector<float> embedding;
  std::vector<float> distance;
};

// HealthRequest and AdvanceEpochRequest have no fields, so their bodies are empty and reading them
// consumes nothing.
struct HealthRequest {};
struct HealthResponse {
  bool healthy = false;
};

struct AdvanceEpochRequest {};
struct AdvanceEpochResponse {
  std::uint64_t epoch = 0;
};

struct GasRequest {
  std::string recipient;  // as the caller gave it; not checked here
};

// One coin listed in a GasResponse, with amount encoded first.
struct GasCoinInfo {
  std::uint64_t amount = 0;
  std::string id;
  std::string transfer_tx_digest;
};

struct GasResponse {
  std::string status;
  std::vector<GasCoinInfo> coins_sent;
};

// One writer per record, nested records included, each appending that record's fields to writer in
// declaration order.
void write_record(bcs::Writer& writer, const ManifestInput& record);
void write_record(bcs::Writer& writer, const ScoreRequest& record);
void write_record(bcs::Writer& writer, const ScoreResponse& record);
void write_record(bcs::Writer& writer, const HealthRequest& record);
void write_record(bcs::Writer& writer, const HealthResponse& record);
void write_record(bcs::Writer& writer, const AdvanceEpochRequest& record);
void write_record(bcs::Writer& writer, const AdvanceEpochResponse& record);
void write_record(bcs::Writer& writer, const GasRequest& record);
void write_record(bcs::Writer& writer, const GasCoinInfo& record);
void write_record(bcs::Writer& writer, const GasResponse& record);

// Readers, one per record; the tag type picks the record.
template <class Record>
struct RecordTag {};

// There is no reader for ManifestInput or GasCoinInfo: those records are read only as parts of
// ScoreRequest and GasResponse.
base::Result<ScoreRequest> read_record(bcs::Reader& reader, RecordTag<ScoreRequest>);
base::Result<ScoreResponse> read_record(bcs::Reader& reader, RecordTag<ScoreResponse>);
base::Result<HealthRequest> read_record(bcs::Reader& reader, RecordTag<HealthRequest>);
base::Result<HealthResponse> read_record(bcs::Reader& reader, RecordTag<HealthResponse>);
base::Result<AdvanceEpochRequest> read_record(bcs::Reader& reader, RecordTag<AdvanceEpochRequest>);
base::Result<AdvanceEpochResponse> read_record(bcs::Reader& reader, RecordTag<AdvanceEpochResponse>);
base::Result<GasRequest> read_record(bcs::Reader& reader, RecordTag<GasRequest>);
base::Result<GasResponse> read_record(bcs::Reader& reader, RecordTag<GasResponse>);

}  // namespace vorn::net
