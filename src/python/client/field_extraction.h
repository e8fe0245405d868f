// Reading loosely typed Python values into records: fields by attribute or by
// item (so records, namespaces, dataclasses and mappings all serve), object
// references, score model entries (and the pairing of score's content with
// the checksums that its digests become), embeddings and distance scores.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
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
// in the body (score_contents) when the entry gives them.
struct ScoreModel {
  net::ManifestInput manifest;
  std::optional<ByteInput> weights;
};

// One model entry of `score`: "url" (required text); "decryption_key" when
// present as text; "encrypted_weights" when present as a byte sequence (its
// length the size; a large `bytes` object held, anything else copied), else
// the fields "checksum" (text) and "size" (unsigned integer).
PyResult<ScoreModel> extract_manifest(PyObject* obj);

// The content that the body of `score` hashes, each beside the checksum that
// the hex of its digest becomes: the data first, when given, then, in the
// entries' order, the weights of each entry that gives them. The checksums
// point into the data checksum and the entries given to score_contents,
// which stay where they are until set_checksums has run.
struct ScoreContents {
  std::vector<std::span<const std::uint8_t>> contents;
  std::vector<std::string*> checksums;
};

ScoreContents score_contents(const std::optional<ByteInput>& data, std::string& data_checksum,
                             std::vector<ScoreModel>& models);

// Sets each of `checksums` to the lowercase hex of the digest in its place
// in `digests` (the commitments of the contents, in order). RuntimeError,
// with no checksum set, when there is not one digest per checksum.
PyResult<base::Unit> set_checksums(std::span<std::string* const> checksums,
                                   std::span<const sdk::crypto_utils::Commitment> digests);

// The manifests of the entries, in order.
std::vector<net::ManifestInput> manifests_of(std::vector<ScoreModel> models);

// A float (or anything convertible to one) rounded to the nearest 32-bit
// float; errors unnamed, for the caller to name its argument (F32Param).
PyResult<float> extract_f32(PyObject* obj);

}  // namespace vorn::python
