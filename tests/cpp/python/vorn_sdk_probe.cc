// Test-only entry points into the binding layer's result conversion, argument
// parsers and error mapping. Each function converts its Python arguments
// plainly and hands them to the function under test; the Python tests check
// the outcome against values they compute themselves.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/errors.h"
#include "convert/state_records.h"
#include "net/rpc_error.h"
#include "net/status.h"
#include "python/binding/bridge.h"
#include "python/binding/from_python.h"
#include "python/binding/lock_slices.h"
#include "python/binding/to_python.h"
#include "python/client/client_argument_readers.h"
#include "python/client/field_extraction.h"
#include "python/client/result_records.h"
#include "python/client/text_parsers.h"
#include "python/probe_buffers.h"
#include "rpc/decode.h"
#include "runtime/operation.h"
#include "sdk/crypto_utils.h"
#include "sdk/error.h"
#include "support/bls_keys.h"
#include "types/checkpoint.h"
#include "types/committee.h"
#include "types/effects.h"
#include "types/multiaddr.h"
#include "types/system_state.h"
#include "vorn/rpc/state_service.pb.h"
#include "vorn/rpc/system_state.pb.h"
#include "vorn/rpc/target.pb.h"

namespace vorn::python {
namespace {

// On success, hands the caller the reference held by the result. On failure, returns whatever
// raise returns for the error.
PyObject* finish(PyResult<PyRef> result) {
  if (!result.ok()) return raise(std::move(result).error());
  return std::move(result).value().release();
}

// A value tree holding every kind of value once.
types::Value every_kind_of_value() {
  using namespace types;
  // The values sit at the edges of their ranges: the largest u64 and u128, the smallest i128, a
  // u128 just above 64 bits, bytes including 0 and 255, and text with bytes above 0x7F.
  Map record;
  record.add("none", None{});
  record.add("yes", true);
  record.add("negative", int64_t{-5});
  record.add("u64_max", UINT64_MAX);
  record.add("u128_max", ~u128{0});
  // Bit 127 alone, reinterpreted as i128, is the most negative 128-bit value.
  record.add("i128_min", static_cast<i128>(u128{1} << 127));
  record.add("i128_negative", i128{-12345678901234567});
  record.add("u128_mid", (u128{1} << 64) + 7);
  record.add("float", 0.25);
  record.add("text", "Zürich \xe2\x82\xac");
  record.add("bytes", Bytes{{0, 1, 254, 255}});
  Map inner;
  inner.add("k", uint64_t{1});
  // The same inner record is copied into a list, a tuple and a list inside a tuple, so records are
  // converted at several depths.
  record.add("list", List{{Value(uint64_t{1}), Value(Map(inner))}});
  record.add("tuple", Tuple{{Value("a"), Value(Map(inner)), Value(List{{Value(Map(inner))}})}});
  Map by_number;
  // A map keyed by an integer instead of text.
  by_number.add(uint64_t{7}, Value(Map(inner)));
  record.add("int_keys", std::move(by_number));
  record.add("empty", Map{});
  Map odd_keys;
  // These keys are not plain identifiers, so they test how such keys are carried through
  // conversion.
  odd_keys.add("0xab", uint64_t{1});
  odd_keys.add("a+b/c=", uint64_t{2});
  record.add("odd_keys", std::move(odd_keys));
  return Value(std::move(record));
}

// An object ID whose bytes all equal `byte`.
types::ObjectID id_of(uint8_t byte) {
  types::ObjectID id;
  id.bytes.fill(byte);
  return id;
}

// Effects with two changed objects: 0x11 existed at version 8 and is rewritten, still
// address-owned; 0x12 did not exist and is created immutable.
types::Value sample_effects() {
  using namespace types;
  TransactionEffectsV1 v1;
  v1.status = ExecutionStatus::success();
  v1.executed_epoch = 3;
  v1.transaction_fee = {1, 2, 3, 6};
  v1.transaction_digest.bytes.fill(0x21);
  v1.gas_object_index = 0;
  v1.version = Version{9};
  VornAddress owner;
  owner.bytes.fill(0xA0);
  ObjectDigest before;
  before.bytes.fill(0x31);
  ObjectDigest after;
  after.bytes.fill(0x32);
  EffectsObjectChange changed{
      ChangeInputState{change_input_state::Exist{VersionDigest{Version{8}, before}, Owner::address_owner(owner)}},
      ChangeOutputState{change_output_state::ObjectWrite{after, Owner::address_owner(owner)}}, ChangeIdOperation::None};
  EffectsObjectChange created{ChangeInputState{change_input_state::NotExist{}},
                              ChangeOutputState{change_output_state::ObjectWrite{after, Owner::immutable()}},
                              ChangeIdOperation::Created};
  v1.changed_objects = {{id_of(0x11), changed}, {id_of(0x12), created}};
  return readable(TransactionEffects{transaction_effects::V1{v1}});
}

types::Value sample_system_state() {
  // Only epoch and protocol version are set; every other field keeps its default.
  types::SystemStateV1 state;
  state.epoch = 8;
  state.protocol_version = 3;
  return types::readable(types::SystemState{types::system_state::V1{state}});
}

// A one-member committee; the member's name is a BLS12-381 key made by blst.
types::Committee sample_committee() {
  using namespace types;
  AuthorityPublicKeyBytes name;
  name.bytes = vorn::testing::bls_public_key(7);
  Authority member;
  // The single member holds the whole voting power.
  member.stake = Committee::kTotalVotingPower;
  // The dereferences here and in the return assume that parsing and committee creation succeed for
  // these fixed inputs.
  member.address = *Multiaddr::from_str("/ip4/127.0.0.1/tcp/8080");
  member.hostname = "validator-7";
  member.protocol_key.bytes.fill(7);
  member.network_key.bytes.fill(8);
  member.authority_key = *BlsPublicKey::from_bytes(name.bytes);
  return *Committee::create(4, {{name, Committee::kTotalVotingPower}}, {{name, member}});
}

types::Value sample_checkpoint_summary() {
  using namespace types;
  CheckpointSummary summary;
  summary.epoch = 4;
  summary.sequence_number = 77;
  summary.content_digest.bytes.fill(0x41);
  ECMHLiveObjectSetDigest live;
  live.digest.bytes.fill(0x42);
  CheckpointArtifactsDigest artifacts;
  artifacts.bytes.fill(0x43);
  summary.checkpoint_commitments = {CheckpointCommitment{checkpoint_commitment::ECMHLiveObjectSetDigest{live}},
                                    CheckpointCommitment{checkpoint_commitment::CheckpointArtifactsDigest{artifacts}}};
  summary.end_of_epoch_data = EndOfEpochData{sample_committee(), 5, {}};
  summary.version_specific_data = {1, 2};
  return readable(summary);
}

types::Value sample_epoch_info() {
  types::EpochInfo info{5, 100, 1700000000000, types::EndOfEpochInfo{199, std::nullopt}};
  return types::readable(info);
}

types::Value sample_target_page() {
  types::TargetInfo target;
  target.id = "0x01";
  target.embedding = {0.5, -1.0};
  // One page with a next-page value and, below, one without, covering both states of that
  // optional.
  types::TargetPage page{{target}, std::string("next")};
  return types::readable(page);
}

types::Value sample_challenge_page() {
  types::ChallengeInfo challenge;
  challenge.id = "0x02";
  types::ChallengePage page{{challenge}, std::nullopt};
  return types::readable(page);
}

types::Value sample_manifest() { return types::readable(ManifestObj{"https://m.example/w", "c2hh", 42, std::nullopt}); }

// sample(name, namespaced): one sample tree, converted by result_to_python (true) or
// value_to_python (false).
PyObject* sample(PyObject*, PyObject* args) {
  const char* name = nullptr;
  int namespaced = 0;
  // s reads the sample name; p turns namespaced into a truth value.
  if (!PyArg_ParseTuple(args, "sp", &name, &namespaced)) return nullptr;
  std::string_view which(name);
  types::Value value;
  // An unknown name falls through to a ValueError built by PyError::value.
  if (which == "every_kind") value = every_kind_of_value();
  else if (which == "effects") value = sample_effects();
  else if (which == "system_state") value = sample_system_state();
  else if (which == "checkpoint_summary") value = sample_checkpoint_summary();
  else if (which == "epoch_info") value = sample_epoch_info();
  else if (which == "target_page") value = sample_target_page();
  else if (which == "challenge_page") value = sample_challenge_page();
  else if (which == "manifest") value = sample_manifest();
  else if (which == "text_not_utf8") value = types::Value::single("text", std::string("\xff\xfe"));
  else return raise(PyError::value("no sample " + std::string(which)));
  return finish(namespaced ? result_to_python(value) : value_to_python(value));
}

// A list of `count` records, each holding every kind of value and a chain of
// `depth` lists and tuples around a record: deep enough that the lock is
// handed over inside nested containers, large enough for many slices.
types::Value large_nested_tree(std::uint64_t count, int depth) {
  using namespace types;
  List records;
  records.items.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The chain alternates containers. At depth 2 it is ([i, {at: i}, ''], b'\x01'): a list first,
    // then that list inside a tuple with one byte.
    Value chain = Value::single("at", i);
    for (int level = 0; level < depth; ++level) {
      if (level % 2 == 0) {
        chain = List{{Value(i), std::move(chain), Value(std::string(level, 'x'))}};
      } else {
        chain = Tuple{{std::move(chain), Value(Bytes{{static_cast<std::uint8_t>(level)}})}};
      }
    }
    Map record;
    record.add("index", i);
    record.add("every_kind", every_kind_of_value());
    record.add("chain", std::move(chain));
    records.items.emplace_back(std::move(record));
  }
  return Value(std::move(records));
}

// sliced_sample(count, depth): (sliced, whole, hand_overs): the same large
// tree converted by result_to_python once in slices (the interpreter lock
// handed over between objects, hand_overs times) and once in one go.
PyObject* sliced_sample(PyObject*, PyObject* args) {
  unsigned long long count = 0;
  int depth = 0;
  if (!PyArg_ParseTuple(args, "Ki", &count, &depth)) return nullptr;
  types::Value tree = large_nested_tree(count, depth);
  // The whole conversion runs first, without slices. The sliced run then converts the same tree,
  // so the test can compare the two results.
  PyResult<PyRef> whole = result_to_python(tree);
  if (!whole.ok()) return raise(std::move(whole).error());
  LockSlices slices;
  PyResult<PyRef> sliced = result_to_python(tree, &slices);
  if (!sliced.ok()) return raise(std::move(sliced).error());
  // The O format adds its own reference to each object it packs. n carries the Py_ssize_t count.
  return Py_BuildValue("(OOn)", sliced.value().get(), whole.value().get(),
                       static_cast<Py_ssize_t>(slices.hand_overs()));
}

PyObject* dict_to_ns_entry(PyObject*, PyObject* arg) { return finish(dict_to_ns(arg)); }

// The span borrows the view's memory and is valid only until PyBuffer_Release.
std::span<const std::uint8_t> bytes_of(Py_buffer& view) {
  return {static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)};
}

// object_with_reference(bcs_of_object)
PyObject* object_with_reference(PyObject*, PyObject* args) {
  Py_buffer view;
  if (!PyArg_ParseTuple(args, "y*", &view)) return nullptr;
  // The view is released right after decoding and before any error is raised, so every path
  // releases it exactly once.
  auto object = types::from_bcs<types::ObjectInner>(bytes_of(view));
  PyBuffer_Release(&view);
  // A decoding failure maps to ValueError through value_error_from; a failure in building the
  // value maps through runtime_error_from.
  if (!object.ok()) return raise(value_error_from(object.error()));
  base::Result<types::Value> value = object_value_with_reference(*object);
  if (!value.ok()) return raise(runtime_error_from(value.error()));
  return finish(result_to_python(*value));
}

// target_from_wire(bytes) / challenge_from_wire(bytes): the protobuf message
// as its Python object.
template <class Message, class Build>
PyObject* from_wire(PyObject* args, Build build) {
  Py_buffer view;
  if (!PyArg_ParseTuple(args, "y*", &view)) return nullptr;
  // A protobuf decoding failure is raised as a ValueError carrying the decoder's message.
  auto message = rpc::decode<Message>(bytes_of(view));
  PyBuffer_Release(&view);
  if (!message.ok()) return raise(PyError::value(message.error().message()));
  return finish(result_to_python(types::readable(build(*message))));
}

PyObject* target_from_wire(PyObject*, PyObject* args) {
  // Each wire entry names the message type and the convert function; from_wire does the parsing,
  // release and conversion.
  return from_wire<rpc::Target>(args, [](const rpc::Target& t) { return convert::target_from_wire(t); });
}

PyObject* challenge_from_wire(PyObject*, PyObject* args) {
  return from_wire<rpc::Challenge>(args, [](const rpc::Challenge& c) { return convert::challenge_from_wire(c); });
}

PyObject* epoch_from_wire(PyObject*, PyObject* args) {
  return from_wire<rpc::Epoch>(args, [](const rpc::Epoch& e) { return convert::epoch_from_wire(e); });
}

PyObject* target_page_from_wire(PyObject*, PyObject* args) {
  return from_wire<rpc::ListTargetsResponse>(args, [](const rpc::ListTargetsResponse& p) {
    return convert::target_page_from_wire(p);
  });
}

PyObject* challenge_page_from_wire(PyObject*, PyObject* args) {
  return from_wire<rpc::ListChallengesResponse>(args, [](const rpc::ListChallengesResponse& p) {
    return convert::challenge_page_from_wire(p);
  });
}

// manifest_object(url, checksum hex, size, key hex): the revealed manifest as
// get_model_manifests shows it.
PyObject* manifest_object(PyObject*, PyObject* args) {
  const char* url = nullptr;
  const char* checksum = nullptr;
  unsigned long long size = 0;
  const char* key = nullptr;
  if (!PyArg_ParseTuple(args, "ssKs", &url, &checksum, &size, &key)) return nullptr;
  // Same inputs as weights_manifest. This one goes through manifest_to_obj and result_to_python,
  // while weights_manifest converts the manifest itself with value_to_python.
  auto manifest = build_weights_manifest(url, checksum, size, key);
  if (!manifest.ok()) return raise(std::move(manifest).error());
  return finish(result_to_python(types::readable(manifest_to_obj(*manifest))));
}

PyObject* with_hex_prefix_entry(PyObject*, PyObject* args) {
  const char* text = nullptr;
  Py_ssize_t size = 0;
  // s# passes a pointer and a length, so text with embedded NUL characters reaches with_hex_prefix
  // whole.
  if (!PyArg_ParseTuple(args, "s#", &text, &size)) return nullptr;
  std::string out = convert::with_hex_prefix(std::string_view(text, static_cast<std::size_t>(size)));
  return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

PyObject* parse_hex_32_entry(PyObject*, PyObject* args) {
  const char* text = nullptr;
  Py_ssize_t size = 0;
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "s#s", &text, &size, &name)) return nullptr;
  auto parsed = parse_hex_32(std::string_view(text, static_cast<std::size_t>(size)), name);
  if (!parsed.ok()) return raise(std::move(parsed).error());
  // On success parse_hex_32 yields exactly 32 bytes, which become a bytes object.
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(parsed->data()), 32);
}

PyObject* parse_address_entry(PyObject*, PyObject* args) {
  const char* text = nullptr;
  if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
  // The parsed address comes back as its hex text, so the test sees the normalised form.
  auto parsed = parse_address(text);
  if (!parsed.ok()) return raise(std::move(parsed).error());
  return PyUnicode_FromString(parsed->to_hex().c_str());
}

PyObject* parse_object_id_entry(PyObject*, PyObject* args) {
  const char* text = nullptr;
  if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
  auto parsed = parse_object_id(text);
  if (!parsed.ok()) return raise(std::move(parsed).error());
  return PyUnicode_FromString(parsed->to_string().c_str());
}

PyObject* get_field_entry(PyObject*, PyObject* args) {
  PyObject* obj = nullptr;
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "Os", &obj, &name)) return nullptr;
  // get_field's result or error is handed back through finish.
  return finish(get_field(obj, name));
}

// parse_object_ref(obj) -> (id text, version, digest text)
PyObject* parse_object_ref_entry(PyObject*, PyObject* obj) {
  auto parsed = parse_object_ref(obj);
  if (!parsed.ok()) return raise(std::move(parsed).error());
  // s, K and s format the ID text, the version as unsigned long long and the digest text.
  return Py_BuildValue("(sKs)", parsed->object_id.to_string().c_str(),
                       static_cast<unsigned long long>(parsed->version.value), parsed->digest.to_string().c_str());
}

// extract_manifest(obj), its checksum completed -> (url, checksum, size, decryption key or None)
PyObject* extract_manifest_entry(PyObject*, PyObject* obj) {
  auto extracted = extract_manifest(obj);
  if (!extracted.ok()) return raise(std::move(extracted).error());
  // score_contents and set_checksums work on a list of entries, so the single extracted entry is
  // wrapped in one.
  std::vector<ScoreModel> entries;
  entries.push_back(std::move(extracted).value());
  std::string no_data_checksum;
  // There is no data part, so the data checksum stays empty. Only the entry's content is hashed.
  ScoreContents hashed = score_contents(std::nullopt, no_data_checksum, entries);
  std::vector<sdk::crypto_utils::Commitment> digests;
  for (std::span<const std::uint8_t> content : hashed.contents)
    digests.push_back(sdk::crypto_utils::commitment(content));
  // The checksums must be filled from the commitments before manifests_of reads the entry below.
  auto checksummed = set_checksums(hashed.checksums, digests);
  if (!checksummed.ok()) return raise(std::move(checksummed).error());
  const net::ManifestInput parsed = manifests_of(std::move(entries)).front();
  // A missing decryption key becomes a borrowed None. Only the text path can fail, which the null
  // check after it catches.
  PyRef key = parsed.decryption_key ? PyRef::steal(PyUnicode_FromString(parsed.decryption_key->c_str()))
                                    : PyRef::borrow(Py_None);
  if (!key) return nullptr;
  return Py_BuildValue("(ssKO)", parsed.url.c_str(), parsed.checksum.c_str(),
                       static_cast<unsigned long long>(parsed.size), key.get());
}

// set_checksums(count, digests) -> the `count` checksums, each set from the
// 32 bytes of its digest in `digests` (a sequence of bytes objects).
PyObject* set_checksums_entry(PyObject*, PyObject* args) {
  Py_ssize_t count = 0;
  PyObject* digest_items = nullptr;
  if (!PyArg_ParseTuple(args, "nO", &count, &digest_items)) return nullptr;
  // Checked before the cast to size_t below, where a negative count would become a huge vector
  // size.
  if (count < 0) {
    PyErr_SetString(PyExc_ValueError, "count must not be negative");
    return nullptr;
  }
  std::vector<sdk::crypto_utils::Commitment> digests;
  // PySequence_Fast gives a list or tuple to index. Anything that is not a sequence fails with the
  // given message.
  PyRef items = PyRef::steal(PySequence_Fast(digest_items, "digests must be a sequence"));
  if (!items) return nullptr;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    // PyBytes_AsStringAndSize accepts only bytes objects, so other item types fail here with their
    // error set.
    if (PyBytes_AsStringAndSize(PySequence_Fast_GET_ITEM(items.get(), i), &data, &size) < 0) return nullptr;
    sdk::crypto_utils::Commitment digest{};
    if (size != static_cast<Py_ssize_t>(digest.size())) {
      PyErr_SetString(PyExc_ValueError, "a digest is 32 bytes");
      return nullptr;
    }
    std::memcpy(digest.data(), data, digest.size());
    digests.push_back(digest);
  }
  std::vector<std::string> checksums(static_cast<std::size_t>(count));
  std::vector<std::string*> places;
  // The pointers stay valid because checksums is never resized after this point.
  for (std::string& checksum : checksums) places.push_back(&checksum);
  auto checksummed = set_checksums(places, digests);
  if (!checksummed.ok()) return raise(std::move(checksummed).error());
  PyRef out = PyRef::steal(PyTuple_New(count));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* text = PyUnicode_FromString(checksums[static_cast<std::size_t>(i)].c_str());
    if (!text) return nullptr;
    // PyTuple_SET_ITEM takes over the new string's reference. If a later string fails, releasing
    // out also releases the items already placed.
    PyTuple_SET_ITEM(out.get(), i, text);
  }
  return out.release();
}

// embedding_tensor(obj) -> (values, shape): extraction, then the tensor.
PyObject* embedding_tensor(PyObject*, PyObject* obj) {
  // obj is read as a float-list parameter, then parse_embedding_vec builds the tensor. Either
  // failure raises its mapped error.
  auto values = read<F32ListParam>(Arg(obj, "embedding"));
  if (!values.ok()) return raise(std::move(values).error());
  auto tensor = parse_embedding_vec(std::move(values).value());
  if (!tensor.ok()) return raise(std::move(tensor).error());
  PyRef list = PyRef::steal(PyList_New(0));
  PyRef shape = PyRef::steal(PyList_New(0));
  if (!list || !shape) return nullptr;
  // The tensor's values and shape are copied into two lists. Any failed allocation or append
  // returns null with the error set.
  for (float v : tensor->to_vec()) {
    PyRef item = PyRef::steal(PyFloat_FromDouble(v));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  for (std::uint64_t n : tensor->shape()) {
    PyRef item = PyRef::steal(PyLong_FromUnsignedLongLong(n));
    if (!item || PyList_Append(shape.get(), item.get()) < 0) return nullptr;
  }
  return PyTuple_Pack(2, list.get(), shape.get());
}

PyObject* distance_score(PyObject*, PyObject* obj) {
  auto value = read<F32Param>(Arg(obj, "distance_score"));
  if (!value.ok()) return raise(std::move(value).error());
  return PyFloat_FromDouble(*value);
}

// weights_manifest(url, checksum hex, size, key hex) -> readable form
PyObject* weights_manifest(PyObject*, PyObject* args) {
  const char* url = nullptr;
  const char* checksum = nullptr;
  unsigned long long size = 0;
  const char* key = nullptr;
  if (!PyArg_ParseTuple(args, "ssKs", &url, &checksum, &size, &key)) return nullptr;
  auto manifest = build_weights_manifest(url, checksum, size, key);
  if (!manifest.ok()) return raise(std::move(manifest).error());
  return finish(value_to_python(types::readable(*manifest)));
}

PyObject* submission_manifest(PyObject*, PyObject* args) {
  const char* url = nullptr;
  const char* checksum = nullptr;
  unsigned long long size = 0;
  if (!PyArg_ParseTuple(args, "ssK", &url, &checksum, &size)) return nullptr;
  auto manifest = build_submission_manifest(url, checksum, size);
  if (!manifest.ok()) return raise(std::move(manifest).error());
  return finish(value_to_python(types::readable(*manifest)));
}

// raise_mapped(case): raises the Python error that one error of the layers
// below maps to.
PyObject* raise_mapped(PyObject*, PyObject* args) {
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
  std::string_view which(name);
  // Each case builds one error of a lower layer and maps it, through value_error_from or
  // runtime_error_from, to the Python exception the test expects.
  if (which == "sdk_key_as_value") return raise(value_error_from(sdk::Error::key("Invalid mnemonic: bad")));
  if (which == "sdk_grpc_as_runtime") return raise(runtime_error_from(sdk::Error::grpc("status: NotFound")));
  if (which == "address_parse") return raise(value_error_from(types::AccountAddressParseError{}));
  if (which == "object_id_parse") {
    return raise(value_error_from(types::ObjectIDParseError{types::ObjectIDParseError::Kind::TryFromSliceError}));
  }
  if (which == "layer_error") return raise(runtime_error_from(base::Error{"unexpected end of input"}));
  // One status feeds both grpc_status and rpc_error, the second wrapping it in RpcError::from
  // first.
  net::Status status(net::Code::NotFound, "no object returned");
  if (which == "grpc_status") return raise(runtime_error_from(status));
  if (which == "rpc_error") return raise(runtime_error_from(net::RpcError::from(status)));
  if (which == "conversion_error") return raise(runtime_error_from(convert::TryFromProtoError::missing("owner")));
  // An unknown case name raises ValueError.
  return raise(PyError::value("no case " + std::string(which)));
}

PyObject* namespace_type_entry(PyObject*, PyObject*) {
  auto type = simple_namespace_type();
  if (!type.ok()) return raise(std::move(type).error());
  // Py_NewRef adds a reference, so the caller owns one of its own.
  return Py_NewRef(*type);
}

// byte_sequence(obj) -> bytes: extract_byte_sequence, the reading of every
// byte argument that is not `bytes` only.
PyObject* byte_sequence(PyObject*, PyObject* obj) {
  // The bytes read by extract_byte_sequence come back as a new bytes object of the same length.
  auto read = extract_byte_sequence(obj);
  if (!read.ok()) return raise(std::move(read).error());
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(read->data()), static_cast<Py_ssize_t>(read->size()));
}

// Counters of the operations of wait_then: started, cancelled during their
// wait, and finished waiting.
std::atomic<int> g_started{0};
// These counters are atomic because operation_counts reads them while operations may still be
// running.
std::atomic<int> g_cancelled{0};
std::atomic<int> g_finished{0};

// Five kinds end with a value, two end with a mapped error, and two (made, made_fails) defer
// building the result to a callback. Any other kind throws.
OperationOutcome result_of(const std::string& kind) {
  if (kind == "none") return OperationResult(types::Value());
  if (kind == "float") return OperationResult(types::Value(1.5));
  if (kind == "text") return OperationResult(types::Value("t\xc3\xa9xt"));
  if (kind == "bytes") return OperationResult(types::Value(types::Bytes{{1, 2, 3}}));
  if (kind == "record") return OperationResult(types::Value::single("epoch", uint64_t{7}));
  if (kind == "value_error") return base::fail(PyError::value("bad address"));
  if (kind == "runtime_error") return base::fail(PyError::runtime("gRPC error: unavailable"));
  if (kind == "made") {
    // made_by takes a callback that builds the Python object later. Here it builds the tuple (1,
    // 2) or fails with the fetched error.
    return OperationResult::made_by([]() -> PyResult<PyRef> {
      PyRef made = PyRef::steal(Py_BuildValue("(ii)", 1, 2));
      if (!made) return base::fail(PyError::fetch());
      return made;
    });
  }
  if (kind == "made_fails") {
    return OperationResult::made_by([]() -> PyResult<PyRef> { return base::fail(PyError::runtime("no client")); });
  }
  throw std::runtime_error("boom: " + kind);  // a fault inside the operation
}

// wait_then(kind, milliseconds): an awaitable whose operation waits on the
// runtime, then ends as `kind` says.
PyObject* wait_then(PyObject*, PyObject* args) {
  const char* kind = nullptr;
  unsigned long long milliseconds = 0;
  if (!PyArg_ParseTuple(args, "sK", &kind, &milliseconds)) return nullptr;
  // kind is copied into a std::string because the char pointer from the argument tuple is not
  // guaranteed to outlive the call, while the operation runs later.
  Operation operation([kind = std::string(kind), milliseconds]() -> asio::awaitable<OperationOutcome> {
    g_started.fetch_add(1);
    try {
      // A cancelled sleep surfaces as a std::system_error. It is counted and then rethrown, so
      // cancellation still ends the operation.
      co_await runtime::sleep_for(std::chrono::milliseconds(milliseconds));
    } catch (const std::system_error&) {
      g_cancelled.fetch_add(1);
      throw;
    }
    // Reached only when the wait completed, so g_finished counts uncancelled waits.
    g_finished.fetch_add(1);
    co_return result_of(kind);
  });
  return finish(spawn_operation(std::move(operation)));
}

PyObject* operation_counts(PyObject*, PyObject*) {
  return Py_BuildValue("(iii)", g_started.load(), g_cancelled.load(), g_finished.load());
}

// METH_O functions receive one object, METH_VARARGS functions an argument tuple, and METH_NOARGS
// functions nothing. shaped_buffer takes keywords too, so its three-parameter signature is cast
// through void(*)() into the PyCFunction slot, and METH_KEYWORDS tells Python how to call it.
PyMethodDef methods[] = {
    {"wait_then", wait_then, METH_VARARGS, nullptr},
    {"operation_counts", operation_counts, METH_NOARGS, nullptr},
    {"sample", sample, METH_VARARGS, nullptr},
    {"sliced_sample", sliced_sample, METH_VARARGS, nullptr},
    {"dict_to_ns", dict_to_ns_entry, METH_O, nullptr},
    {"object_with_reference", object_with_reference, METH_VARARGS, nullptr},
    {"target_from_wire", target_from_wire, METH_VARARGS, nullptr},
    {"challenge_from_wire", challenge_from_wire, METH_VARARGS, nullptr},
    {"epoch_from_wire", epoch_from_wire, METH_VARARGS, nullptr},
    {"target_page_from_wire", target_page_from_wire, METH_VARARGS, nullptr},
    {"challenge_page_from_wire", challenge_page_from_wire, METH_VARARGS, nullptr},
    {"manifest_object", manifest_object, METH_VARARGS, nullptr},
    {"with_hex_prefix", with_hex_prefix_entry, METH_VARARGS, nullptr},
    {"parse_hex_32", parse_hex_32_entry, METH_VARARGS, nullptr},
    {"parse_address", parse_address_entry, METH_VARARGS, nullptr},
    {"parse_object_id", parse_object_id_entry, METH_VARARGS, nullptr},
    {"get_field", get_field_entry, METH_VARARGS, nullptr},
    {"parse_object_ref", parse_object_ref_entry, METH_O, nullptr},
    {"extract_manifest", extract_manifest_entry, METH_O, nullptr},
    {"set_checksums", set_checksums_entry, METH_VARARGS, nullptr},
    {"embedding_tensor", embedding_tensor, METH_O, nullptr},
    {"distance_score", distance_score, METH_O, nullptr},
    {"weights_manifest", weights_manifest, METH_VARARGS, nullptr},
    {"submission_manifest", submission_manifest, METH_VARARGS, nullptr},
    {"raise_mapped", raise_mapped, METH_VARARGS, nullptr},
    {"namespace_type", namespace_type_entry, METH_NOARGS, nullptr},
    {"refusing_buffer", probe::refusing_buffer, METH_O, nullptr},
    {"shaped_buffer", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(probe::shaped_buffer)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"byte_sequence", byte_sequence, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 gives the module no per-module state; its state lives in the globals of this
// file.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "vorn_sdk_probe",
    "Test-only entry points of vorn_sdk's binding layer.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace vorn::python

PyMODINIT_FUNC PyInit_vorn_sdk_probe() {
  // The panic classes, as vorn_sdk's own first execution makes them.
  if (!vorn::python::make_panic_types()) return nullptr;
  // Returns null when make_panic_types fails, so the import fails before any module exists.
  return PyModule_Create(&vorn::python::module_def);
}
