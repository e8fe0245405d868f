// The whole wire system state to the core record, with its model registry, models,
// pending updates and weights manifests. The system state, registry and model
// conversions fail with one plain text ("Missing epoch", "Invalid ModelId"); the
// manifest and metadata conversions with a TryFromProtoError, whose text a weights
// manifest passes on as its plain text.
#pragma once

#include "base/result.h"
#include "convert/errors.h"
#include "types/manifest.h"
#include "types/system_state.h"
#include "vorn/rpc/manifest.pb.h"
#include "vorn/rpc/model.pb.h"
#include "vorn/rpc/system_state.pb.h"

namespace vorn::convert {

// Absent registry, target state and safe-mode fields take their defaults (an empty
// registry, the default target state, false, 0, 0); present ones must convert. The
// submission report records are not read.
base::Result<types::SystemState> system_state_from_wire(const rpc::SystemState& wire);

base::Result<types::ModelRegistry> model_registry_from_wire(const rpc::ModelRegistry& wire);
base::Result<types::ModelV1> model_from_wire(const rpc::Model& wire);
base::Result<types::PendingModelUpdate> pending_model_update_from_wire(const rpc::PendingModelUpdate& wire);
base::Result<types::ModelWeightsManifest> weights_manifest_from_wire(const rpc::ModelWeightsManifest& wire);

base::Result<types::Manifest, TryFromProtoError> manifest_from_wire(const rpc::Manifest& wire);
base::Result<types::Metadata, TryFromProtoError> metadata_from_wire(const rpc::Metadata& wire);

}  // namespace vorn::convert
