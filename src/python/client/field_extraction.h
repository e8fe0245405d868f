// Reading loosely typed Python values into records: fields by attribute or by
// item (so records, namespaces, dataclasses and mappings all serve), object
// references, score model entries, embeddings and distance scores.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/service_records.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"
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

// One model entry of `score`, as the scoring client sends it: "url"
// (required text); "decryption_key" when present as text; the Blake2b-256 hex
// and length of "encrypted_weights" when present as a byte sequence, else the
// fields "checksum" (text) and "size" (unsigned integer).
PyResult<net::ManifestInput> extract_manifest(PyObject* obj);

// The `embedding` argument: any sequence but a str, each item a float rounded
// to 32 bits; a TypeError is "argument 'embedding': {}".
PyResult<std::vector<float>> extract_embedding(PyObject* obj);

// Any sequence but a str, each item a float rounded to 32 bits; errors
// unchanged, for the caller to name its argument.
PyResult<std::vector<float>> extract_f32_sequence(PyObject* obj);

// A float (or anything convertible) rounded to 32 bits, as the items of
// extract_f32_sequence; errors unnamed.
PyResult<float> extract_f32(PyObject* obj);

// The `distance_score` argument: a float (or anything convertible to one)
// rounded to 32 bits; a TypeError is "argument 'distance_score': {}".
PyResult<float> extract_distance_score(PyObject* obj);

}  // namespace vorn::python
