/*
 * Checks the conversion of the wire system state, model registry, model, pending update and
 * weights manifest into core types. Each converter checks its fields in a fixed order and stops at
 * the first failure. Most cases break one field together with a later one, so the expected text
 * shows which check runs first. Some converters return base::Error, read through error_text, and
 * others return TryFromProtoError, whose nested messages show each layer. Optional parts get
 * defaults when they are absent but must convert when present.
 */
#include "convert/system_state_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "convert/plain_text_rules.h"
#include "wire_fixtures.h"

namespace vorn::convert {
namespace {

using namespace testing;

// Returns "<converted>" on success, so a comparison against an error text fails with a readable
// value. Otherwise the result's error type picks error_text for base::Error and message() for the
// rest.
template <class R>
std::string error_of(const R& result) {
  if (result.ok()) return "<converted>";
  if constexpr (std::is_same_v<typename R::error_type, base::Error>) {
    return error_text(result.error());
  } else {
    return std::string(result.error().message());
  }
}

// The full message that TryFromProtoError::missing(field) produces, used as the expected text.
std::string missing_text(const std::string& field) {
  return "error converting from protobuf: field: " + field + " reason: FIELD_MISSING";
}

// A manifest with one version: a URL, a 32-byte checksum and a size of 4096, which is enough for
// manifest_from_wire.
rpc::Manifest wire_manifest() {
  rpc::Manifest manifest;
  auto* v1 = manifest.mutable_version();
  v1->set_url("https://example.org/weights.bin");
  v1->mutable_metadata()->mutable_version()->set_checksum(std::string(32, '\x11'));
  v1->mutable_metadata()->mutable_version()->set_size(4096);
  return manifest;
}

// Wraps that manifest together with a 32-byte decryption key.
rpc::ModelWeightsManifest wire_weights_manifest() {
  rpc::ModelWeightsManifest m;
  *m.mutable_manifest() = wire_manifest();
  m.set_decryption_key(std::string(32, '\x22'));
  return m;
}

// A model with every required field set. seed goes to the owner and to the staking pool fixture,
// so models built from different seeds differ. Embedding, weights manifest and pending update are
// left unset.
rpc::Model wire_model(uint8_t seed = 1) {
  rpc::Model m;
  m.set_owner(hex_address(seed));
  m.set_architecture_version(2);
  m.set_weights_url_commitment(std::string(32, '\x01'));
  m.set_weights_commitment(std::string(32, '\x02'));
  m.set_commit_epoch(5);
  *m.mutable_staking_pool() = wire_staking_pool(seed);
  m.set_commission_rate(10);
  m.set_next_epoch_commission_rate(11);
  return m;
}

// A state with only the required fields. Model registry, target state, report records and the safe
// mode fields are left unset so that the default paths run.
rpc::SystemState wire_state() {
  rpc::SystemState s;
  s.set_epoch(9);
  s.set_protocol_version(4);
  s.set_epoch_start_timestamp_ms(1'700'000'000'000);
  *s.mutable_parameters() = wire_parameters();
  *s.mutable_validators() = wire_validator_set();
  *s.mutable_emission_pool() = wire_emission_pool();
  return s;
}

TEST(SystemState, ChecksInOrder) {
  struct Case {
    const char* what;
    std::function<void(rpc::SystemState&)> change;
    std::string error;
  } cases[] = {
      {"epoch first",
       [](auto& s) {
         // Clearing epoch and parameters reports only the epoch, which is checked first.
         s.clear_epoch();
         s.clear_parameters();
       },
       "Missing epoch"},
      {"protocol version",
       [](auto& s) {
         s.clear_protocol_version();
         s.clear_epoch_start_timestamp_ms();
       },
       "Missing protocol_version"},
      {"start",
       [](auto& s) {
         s.clear_epoch_start_timestamp_ms();
         s.clear_parameters();
       },
       "Missing epoch_start_timestamp_ms"},
      {"parameters",
       [](auto& s) {
         s.clear_parameters();
         s.clear_validators();
       },
       "Missing parameters"},
      {"parameters error passes",
       [](auto& s) {
         // An error inside the parameters is passed up with its own text, without a wrapper.
         s.mutable_parameters()->clear_base_fee();
         s.clear_validators();
       },
       "Missing base_fee"},
      {"validators",
       [](auto& s) {
         s.clear_validators();
         s.clear_emission_pool();
       },
       "Missing validators"},
      {"validators before emission",
       [](auto& s) {
         // A bad validator net address is reported while the emission pool is also broken, so
         // validators are converted before the pool.
         s.mutable_validators()->mutable_validators(0)->set_net_address("bad");
         s.mutable_emission_pool()->clear_balance();
       },
       "Invalid net_address: invalid multiaddr"},
      {"emission pool", [](auto& s) { s.clear_emission_pool(); }, "Missing emission_pool"},
      {"emission error", [](auto& s) { s.mutable_emission_pool()->clear_emission_per_epoch(); },
       "Missing emission_per_epoch"},
      {"report records", [](auto& s) { (*s.mutable_validator_report_records())["zz"]; }, "Invalid VornAddress"},
      {"registry", [](auto& s) { s.mutable_model_registry(); }, "Missing total_model_stake"},
      {"registry before target",
       [](auto& s) {
         // A present but empty registry fails on its total stake before the target state is
         // examined. A present empty target state fails on its own first field.
         s.mutable_model_registry();
         s.mutable_target_state();
       },
       "Missing total_model_stake"},
      {"present target state must convert", [](auto& s) { s.mutable_target_state(); }, "Missing distance_threshold"},
  };
  // Each case starts from a fresh valid state, so only its own changes matter.
  for (const auto& c : cases) {
    auto s = wire_state();
    c.change(s);
    EXPECT_EQ(error_of(system_state_from_wire(s)), c.error) << c.what;
  }
}

// An absent registry and target state take empty or zero defaults, and safe mode defaults to off.
// Submission report records are not converted, so an invalid key and an invalid reporter both
// pass.
TEST(SystemState, DefaultsForAbsentFieldsAndIgnoredSubmissionRecords) {
  auto wire = wire_state();
  (*wire.mutable_submission_report_records())["zz"].add_reporters("not an address");
  auto state = system_state_from_wire(wire);
  ASSERT_TRUE(state.ok()) << error_of(state);
  const auto& v1 = state->v1();
  EXPECT_EQ(v1.epoch, 9u);
  EXPECT_EQ(v1.protocol_version, 4u);
  EXPECT_EQ(v1.epoch_start_timestamp_ms, 1'700'000'000'000u);
  EXPECT_TRUE(v1.model_registry.active_models.empty());
  EXPECT_TRUE(v1.model_registry.model_report_records.empty());
  EXPECT_EQ(v1.model_registry.total_model_stake, 0u);
  EXPECT_EQ(*v1.target_state.distance_threshold.as_scalar(), 0.0f);
  EXPECT_EQ(v1.target_state.hits_ema, 0u);
  EXPECT_FALSE(v1.safe_mode);
  EXPECT_EQ(v1.safe_mode_accumulated_fees, 0u);
  EXPECT_EQ(v1.safe_mode_accumulated_emissions, 0u);
  // The balance of 7 and the stake of 10000 come from the emission pool and validator set
  // fixtures.
  EXPECT_EQ(v1.emission_pool.balance, 7u);
  EXPECT_EQ(v1.validators.total_stake, 10000u);

  wire.set_safe_mode(true);
  wire.set_safe_mode_accumulated_fees(12);
  wire.set_safe_mode_accumulated_emissions(13);
  *wire.mutable_target_state() = wire_target_state();
  wire.mutable_model_registry()->set_total_model_stake(77);
  (*wire.mutable_validator_report_records())["0x1"].add_reporters("0x2");
  state = system_state_from_wire(wire);
  ASSERT_TRUE(state.ok()) << error_of(state);
  EXPECT_TRUE(state->v1().safe_mode);
  EXPECT_EQ(state->v1().safe_mode_accumulated_fees, 12u);
  EXPECT_EQ(state->v1().safe_mode_accumulated_emissions, 13u);
  EXPECT_EQ(*state->v1().target_state.distance_threshold.as_scalar(), 0.5f);
  EXPECT_EQ(state->v1().model_registry.total_model_stake, 77u);
  EXPECT_EQ(state->v1().validator_report_records.size(), 1u);
}

// Every map key must parse as an id and every value must convert. The last two cases show the
// order: pending models, then staking pool mappings, then inactive models.
TEST(ModelRegistry, KeysValuesAndOrder) {
  struct Case {
    std::function<void(rpc::ModelRegistry&)> change;
    std::string error;
  } cases[] = {
      {[](auto& r) { (*r.mutable_active_models())["zz"]; }, "Invalid ModelId/ObjectID"},
      {[](auto& r) { (*r.mutable_active_models())["0x1"]; }, "Missing owner"},
      {[](auto& r) { (*r.mutable_pending_models())["zz"]; }, "Invalid ModelId/ObjectID"},
      {[](auto& r) { (*r.mutable_inactive_models())["zz"]; }, "Invalid ModelId/ObjectID"},
      {[](auto& r) { (*r.mutable_staking_pool_mappings())["0x1"] = "zz"; }, "Invalid ModelId"},
      {[](auto& r) { (*r.mutable_staking_pool_mappings())["zz"] = "zz"; }, "Invalid ObjectID"},
      {[](auto& r) { (*r.mutable_model_report_records())["zz"]; }, "Invalid ModelId/ObjectID"},
      {[](auto& r) { (*r.mutable_model_report_records())["0x1"].add_reporters("0xzz"); }, "Invalid VornAddress"},
      {[](auto& r) { r.clear_total_model_stake(); }, "Missing total_model_stake"},
      // Pending models come before the mappings, the mappings before the inactive models.
      {[](auto& r) {
         (*r.mutable_pending_models())["0x1"];
         (*r.mutable_staking_pool_mappings())["zz"] = "";
       },
       "Missing owner"},
      {[](auto& r) {
         (*r.mutable_staking_pool_mappings())["0x1"] = "zz";
         (*r.mutable_inactive_models())["zz"];
       },
       "Invalid ModelId"},
  };
  for (const auto& c : cases) {
    rpc::ModelRegistry registry;
    registry.set_total_model_stake(1);
    c.change(registry);
    EXPECT_EQ(error_of(model_registry_from_wire(registry)), c.error);
  }

  // "0x01" and "0x1" parse to the same id, so only one active model remains.
  rpc::ModelRegistry registry;
  registry.set_total_model_stake(1);
  (*registry.mutable_active_models())["0x01"] = wire_model(1);
  (*registry.mutable_active_models())["0x1"] = wire_model(2);  // later in key order: wins
  (*registry.mutable_staking_pool_mappings())["0x3"] = "0x4";
  (*registry.mutable_model_report_records())["0x5"].add_reporters("0x6");
  (*registry.mutable_model_report_records())["0x5"].add_reporters("0x06");
  (*registry.mutable_model_report_records())["0x7"];
  auto converted = model_registry_from_wire(registry);
  ASSERT_TRUE(converted.ok()) << error_of(converted);
  ASSERT_EQ(converted->active_models.size(), 1u);
  EXPECT_EQ(converted->active_models.begin()->second.owner.to_hex(), hex_address(2));
  EXPECT_EQ(converted->staking_pool_mappings.begin()->second.to_hex(), hex_address(4));
  // Two records remain: 0x5, whose two reporter spellings name one address and are kept once, and
  // 0x7, which has no reporters.
  ASSERT_EQ(converted->model_report_records.size(), 2u);
  EXPECT_EQ(converted->model_report_records.begin()->second.size(), 1u);
  EXPECT_TRUE(std::next(converted->model_report_records.begin())->second.empty());
}

// Model fields are checked in the order owner, the two commitments, weights manifest, staking
// pool, pending update, architecture version, commit epoch and the two commission rates.
TEST(Model, ChecksInOrder) {
  struct Case {
    const char* what;
    std::function<void(rpc::Model&)> change;
    std::string error;
  } cases[] = {
      {"owner",
       [](auto& m) {
         m.clear_owner();
         m.clear_weights_url_commitment();
       },
       "Missing owner"},
      {"owner first",
       [](auto& m) {
         // An invalid owner is reported first, even with the commitments broken as well.
         m.set_owner("0xzz");
         m.clear_weights_url_commitment();
         m.set_weights_commitment(std::string(31, '\0'));
       },
       "Invalid VornAddress"},
      {"url commitment",
       [](auto& m) {
         m.clear_weights_url_commitment();
         m.clear_weights_commitment();
       },
       "Missing weights_url_commitment"},
      {"url commitment length", [](auto& m) { m.set_weights_url_commitment(""); },
       "weights_url_commitment must be 32 bytes"},
      {"commitment", [](auto& m) { m.clear_weights_commitment(); }, "Missing weights_commitment"},
      {"commitment 31", [](auto& m) { m.set_weights_commitment(std::string(31, '\0')); },
       "weights_commitment must be 32 bytes"},
      {"commitment 33", [](auto& m) { m.set_weights_commitment(std::string(33, '\0')); },
       "weights_commitment must be 32 bytes"},
      {"manifest",
       [](auto& m) {
         // An empty weights manifest is present, so it must convert, and its missing inner
         // manifest is reported before the missing staking pool.
         m.mutable_weights_manifest();
         m.clear_staking_pool();
       },
       "Missing manifest"},
      {"staking pool",
       [](auto& m) {
         m.clear_staking_pool();
         m.mutable_pending_update();
       },
       "Missing staking_pool"},
      {"staking pool error", [](auto& m) { m.mutable_staking_pool()->set_id("x"); }, "Invalid ObjectID"},
      {"pending update",
       [](auto& m) {
         // A present but empty pending update fails on its own first field, before the
         // architecture version is checked.
         m.mutable_pending_update();
         m.clear_architecture_version();
       },
       "Missing weights_url_commitment"},
      {"architecture",
       [](auto& m) {
         m.clear_architecture_version();
         m.clear_commit_epoch();
       },
       "Missing architecture_version"},
      {"commit epoch",
       [](auto& m) {
         m.clear_commit_epoch();
         m.clear_commission_rate();
       },
       "Missing commit_epoch"},
      {"commission",
       [](auto& m) {
         m.clear_commission_rate();
         m.clear_next_epoch_commission_rate();
       },
       "Missing commission_rate"},
      {"next commission", [](auto& m) { m.clear_next_epoch_commission_rate(); }, "Missing next_epoch_commission_rate"},
  };
  for (const auto& c : cases) {
    auto m = wire_model();
    c.change(m);
    EXPECT_EQ(error_of(model_from_wire(m)), c.error) << c.what;
  }
}

// Absent embedding, manifest and pending update stay empty optionals; once they are set, each is
// converted.
TEST(Model, EmbeddingManifestAndUpdate) {
  auto wire = wire_model();
  auto model = model_from_wire(wire);
  ASSERT_TRUE(model.ok()) << error_of(model);
  EXPECT_FALSE(model->embedding.has_value());
  EXPECT_FALSE(model->weights_manifest.has_value());
  EXPECT_FALSE(model->pending_update.has_value());
  EXPECT_EQ(model->weights_commitment.bytes, types::Bytes32{[] {
              types::Bytes32 b;
              b.fill(2);
              return b;
            }()});

  // Three floats become a one-dimensional tensor of shape {3} that holds the same values.
  for (float x : {0.5f, 1.5f, 2.5f}) wire.add_embedding(x);
  *wire.mutable_weights_manifest() = wire_weights_manifest();
  auto* update = wire.mutable_pending_update();
  update->set_weights_url_commitment(std::string(32, '\x03'));
  update->set_weights_commitment(std::string(32, '\x04'));
  update->set_commit_epoch(6);
  model = model_from_wire(wire);
  ASSERT_TRUE(model.ok()) << error_of(model);
  ASSERT_TRUE(model->embedding.has_value());
  EXPECT_EQ(model->embedding->shape(), (std::vector<uint64_t>{3}));
  EXPECT_EQ(model->embedding->to_vec(), (std::vector<float>{0.5f, 1.5f, 2.5f}));
  EXPECT_EQ(model->weights_manifest->manifest.url().href(), "https://example.org/weights.bin");
  EXPECT_EQ(model->weights_manifest->manifest.size(), 4096u);
  EXPECT_EQ(model->weights_manifest->decryption_key.bytes[0], 0x22);
  EXPECT_EQ(model->pending_update->commit_epoch, 6u);
  EXPECT_EQ(model->pending_update->weights_commitment.bytes[0], 4);
}

// Each fix moves the error on to the next field, which proves the order. A commit epoch of 0 still
// counts as present.
TEST(PendingModelUpdate, ChecksInOrder) {
  rpc::PendingModelUpdate update;
  EXPECT_EQ(error_of(pending_model_update_from_wire(update)), "Missing weights_url_commitment");
  update.set_weights_url_commitment(std::string(16, '\0'));
  EXPECT_EQ(error_of(pending_model_update_from_wire(update)), "weights_url_commitment must be 32 bytes");
  update.set_weights_url_commitment(std::string(32, '\0'));
  EXPECT_EQ(error_of(pending_model_update_from_wire(update)), "Missing weights_commitment");
  update.set_weights_commitment(std::string(64, '\0'));
  EXPECT_EQ(error_of(pending_model_update_from_wire(update)), "weights_commitment must be 32 bytes");
  update.set_weights_commitment(std::string(32, '\0'));
  EXPECT_EQ(error_of(pending_model_update_from_wire(update)), "Missing commit_epoch");
  update.set_commit_epoch(0);
  EXPECT_TRUE(pending_model_update_from_wire(update).ok());
}

// Errors below the manifest's top level come back as TryFromProtoError. Anything inside metadata
// is wrapped again as an invalid "metadata" field, so its text follows a second prefix.
TEST(WeightsManifest, TextsThroughTheLayers) {
  // A 31-byte checksum fails inside metadata, and the checksum error carries a generic
  // invalid-value text as its description.
  const std::string checksum_31 =
      "error converting from protobuf: field: metadata reason: FIELD_INVALID description: error converting from "
      "protobuf: field: checksum reason: FIELD_INVALID description: Invalid value was given to the function";
  struct Case {
    const char* what;
    std::function<void(rpc::ModelWeightsManifest&)> change;
    std::string error;
  } cases[] = {
      {"manifest",
       [](auto& m) {
         // A missing manifest is reported before the missing decryption key.
         m.clear_manifest();
         m.clear_decryption_key();
       },
       "Missing manifest"},
      {"version", [](auto& m) { m.mutable_manifest()->clear_version(); }, missing_text("manifest version")},
      {"url", [](auto& m) { m.mutable_manifest()->mutable_version()->clear_url(); }, missing_text("url")},
      {"url before metadata",
       [](auto& m) {
         // The URL is checked before the metadata.
         m.mutable_manifest()->mutable_version()->clear_url();
         m.mutable_manifest()->mutable_version()->clear_metadata();
       },
       missing_text("url")},
      {"metadata", [](auto& m) { m.mutable_manifest()->mutable_version()->clear_metadata(); },
       missing_text("metadata")},
      {"metadata version",
       [](auto& m) { m.mutable_manifest()->mutable_version()->mutable_metadata()->clear_version(); },
       "error converting from protobuf: field: metadata reason: FIELD_INVALID description: " +
           missing_text("metadata version")},
      {"checksum",
       [](auto& m) {
         m.mutable_manifest()->mutable_version()->mutable_metadata()->mutable_version()->clear_checksum();
       },
       "error converting from protobuf: field: metadata reason: FIELD_INVALID description: " +
           missing_text("checksum")},
      {"checksum 31",
       [](auto& m) {
         m.mutable_manifest()->mutable_version()->mutable_metadata()->mutable_version()->set_checksum(
             std::string(31, '\0'));
       },
       checksum_31},
      {"size",
       [](auto& m) { m.mutable_manifest()->mutable_version()->mutable_metadata()->mutable_version()->clear_size(); },
       "error converting from protobuf: field: metadata reason: FIELD_INVALID description: " + missing_text("size")},
      {"decryption key", [](auto& m) { m.clear_decryption_key(); }, "Missing decryption_key"},
      {"decryption key 16", [](auto& m) { m.set_decryption_key(std::string(16, '\0')); },
       "decryption_key must be 32 bytes"},
  };
  for (const auto& c : cases) {
    auto m = wire_weights_manifest();
    c.change(m);
    EXPECT_EQ(error_of(weights_manifest_from_wire(m)), c.error) << c.what;
  }
  // A URL that does not parse: invalid "url" with the parser's text.
  auto m = wire_manifest();
  // For URL text that does not parse, only the field and the reason are fixed; the description is
  // the URL parser's text, so the test only checks that it is not empty.
  m.mutable_version()->set_url("not a url");
  auto manifest = manifest_from_wire(m);
  ASSERT_FALSE(manifest.ok());
  EXPECT_EQ(manifest.error().field(), "url");
  EXPECT_EQ(manifest.error().reason(), "FIELD_INVALID");
  EXPECT_FALSE(manifest.error().description().empty());
  // The nested error is kept as the source of the outer one.
  m = wire_manifest();
  // The outer "metadata" error keeps the inner missing-size error as its typed source.
  m.mutable_version()->mutable_metadata()->mutable_version()->clear_size();
  manifest = manifest_from_wire(m);
  ASSERT_FALSE(manifest.ok());
  const auto* inner = manifest.error().source_as<TryFromProtoError>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->field(), "size");
}

}  // namespace
}  // namespace vorn::convert
