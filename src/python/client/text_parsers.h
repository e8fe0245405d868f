// Parsers of the texts that methods take (addresses, object ids, 32-byte hex
// values, manifest URLs) and the records built from them. They touch no Python
// object, so a method parses either in its wrapper or in its asynchronous
// body; every failure is a ValueError with the parser's text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "python/binding/py_error.h"
#include "types/identifiers.h"
#include "types/manifest.h"
#include "types/object.h"
#include "types/tensor.h"

namespace vorn::python {

// "0x" and 1 to 64 hex digits, or exactly 64 hex digits, in either case.
PyResult<types::VornAddress> parse_address(std::string_view text);

// 64 hex digits with or without "0x", or a "0x" literal of 1 to 64 digits.
PyResult<types::ObjectID> parse_object_id(std::string_view text);

// 64 hex digits in either case, after an optional "0x" (lower-case x only).
// Fails with "Invalid hex for {name}: {decoder text}" ("Odd number of digits",
// "Invalid character 'X' at position 1") or "{name} must be exactly 32 bytes".
PyResult<types::Bytes32> parse_hex_32(std::string_view text, std::string_view name);

// The object kind named by a filter text, compared after full Unicode
// lowercasing of the whole text (no trimming): "coin", "staked_vorn" or
// "stakedvorn", "target", "challenge", "system_state" or "systemstate".
// Anything else: "Unknown object type '{text as given}'. Valid types: coin,
// staked_vorn, target, challenge, system_state".
PyResult<types::ObjectType> parse_object_type_filter(std::string_view text);

// A one-dimensional tensor of the values; "Embedding cannot be empty" for none.
PyResult<types::VornTensor> parse_embedding_vec(std::vector<float> values);

// A manifest of model weights: the URL (WHATWG rules; "Invalid URL: {}"), the
// checksum ("weights-checksum") and the key ("decryption-key") as 64 hex digits.
PyResult<types::ModelWeightsManifest> build_weights_manifest(std::string_view url, std::string_view checksum_hex,
                                                             std::uint64_t size, std::string_view key_hex);

// A manifest of submitted data: the URL and the checksum ("data-checksum").
PyResult<types::SubmissionManifest> build_submission_manifest(std::string_view url, std::string_view checksum_hex,
                                                              std::uint64_t size);

}  // namespace vorn::python
