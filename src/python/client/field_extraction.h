// Reading loosely typed Python values into records: fields by attribute or by
// item (so records, namespaces, dataclasses and mappings all serve), object
// references, score model entries, embeddings and distance scores.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/service_records.h"
#include "python/binding/byte_input.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"
#include "sdk/crypto_utils.h"
#include "types/object.h"

namespace vorn::python {

// The attribute `name` of `obj`, else its item `name`; when both raise an
// Exception, ValueError "missing '{name}'". An exception outside Exception
// (KeyboardInterrupt, SystemExit) is never swallowed. The value is returned as
// it is, None included.
PyResult<PyRef> get_field(PyObject* obj, const char* name);

// The fields "id" (text), "version" (unsigned 64-bit) and "digest" (text),
// each converted as it is read; conversion errors unchanged (TypeError,
// OverflowError), then the id and the Base58 digest parsed (ValueError).
PyResult<types::ObjectRef> parse_object_ref(PyObject* obj);

// One model entry of `score` as read at the call: the manifest the scoring
// client sends, and the weights whose Blake2b-256 hex becomes its checksum
// in the body (with_checksums) when the entry gives them.
struct ScoreModel {
  net::ManifestInput manifest;
  std::optional<ByteInput> weights;
};

// One model entry of `score`: "url" (required text); "decryption_key" when
// present as text; "encrypted_weights" when present as a byte sequence (its
// length the size; a large `bytes` object held, anything else copied), else
// the fields "checksum" (text) and "size" (unsigned integer).
PyResult<ScoreModel> extract_manifest(PyObject* obj);

// The manifests of the entries, each that gives weights with the checksum
// of its weights: the next of `weights_digests` (their commitments, in the
// entries' order, hashed by the body).
std::vector<net::ManifestInput> with_checksums(std::vector<ScoreModel> models,
                                               std::span<const sdk::crypto_utils::Commitment> weights_digests);

// A float (or anything convertible to one) rounded to the nearest 32-bit
// float; errors unnamed, for the caller to name its argument (F32Param).
PyResult<float> extract_f32(PyObject* obj);

}  // namespace vorn::python
