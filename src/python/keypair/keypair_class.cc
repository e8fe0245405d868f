/*
 * Implements the Python Keypair type: module-scope functions read Python arguments, call the SDK
 * key-pair API and turn each result into a Python object or error, and create() gathers them into
 * one method table. The four static constructors all end in keypair_object_or_value_error or
 * new_instance, so every instance holds one SDK key pair that the instance methods only read. The
 * type object is built through created_type when make_type() runs, and type() hands back that same
 * object afterwards. Secret bytes and secret text copied into C++ buffers are wiped before
 * returning.
 */
#include "python/keypair/keypair_class.h"

#include <optional>
#include <string>
#include <vector>

#include "crypto/secret.h"
#include "encoding/hex.h"
#include "python/binding/argument_readers.h"
#include "python/binding/binding.h"
#include "python/binding/created_once.h"
#include "python/binding/gil.h"
#include "python/binding/to_python.h"
#include "types/envelope.h"

namespace vorn::python {
namespace {

// Shared tail of the constructors: an SDK failure becomes the value error built by
// value_error_from, and a success moves the key pair into a new instance.
PyResult<PyRef> keypair_object_or_value_error(base::Result<sdk::Keypair, sdk::Error> key) {
  if (!key.ok()) return base::fail(value_error_from(key.error()));
  return new_instance<KeypairClass>(std::move(key).value());
}

// Secret bytes copied out of Python, wiped when done.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  // Because the wipe runs in the destructor, every return path of from_secret_key clears the copy,
  // including the length failures.
  ~WipedBytes() { crypto::wipe(std::span<std::uint8_t>(bytes)); }
};

// For example, 31 raw bytes give "Secret key must be exactly 32 bytes, got 31".
std::string wrong_length(std::size_t size) {
  return "Secret key must be exactly 32 bytes, got " + std::to_string(size);
}

PyResult<PyRef> generate(const Args&) {
  auto key = sdk::Keypair::generate();
  // Generation takes no argument, so its failure is raised through call_panic rather than as a
  // value error.
  if (!key.ok()) return base::fail(PyError::call_panic(key.error().message()));
  return new_instance<KeypairClass>(std::move(key).value());
}

// Raw bytes (a byte sequence: extract_byte_sequence), hex text with an
// optional "0x", or Bech32 text "vornprivkey1...".
PyResult<PyRef> from_secret_key(const Args& args) {
  VORN_TRY(PyObject * secret, read<ObjectParam>(VORN_KEYPAIR_ARG(args, from_secret_key, secret)));
  VORN_TRY(KeyBytesOrText given,
           extract_key_bytes_or_text(secret,
                                     "secret_key must be bytes, a hex string, or a Bech32 vornprivkey1... string"));
  // Bytes are moved into WipedBytes first, so they are cleared even when the length check fails.
  if (given.bytes) {
    WipedBytes bytes{std::move(*given.bytes)};
    if (bytes.bytes.size() != 32) return base::fail(PyError::value(wrong_length(bytes.bytes.size())));
    return keypair_object_or_value_error(sdk::Keypair::from_secret_key(bytes.bytes));
  }
  // The Bech32 prefix is tested before any hex decoding, so a vornprivkey1 string never reaches
  // the hex decoder; every other text is taken as hex.
  if (given.text.starts_with(types::VornKeyPair::kBech32Prefix)) {
    return keypair_object_or_value_error(sdk::Keypair::from_encoded(given.text));
  }
  VORN_TRY(std::vector<std::uint8_t> decoded, decode_hex_key_text(given.text, "Invalid hex string: "));
  WipedBytes bytes{std::move(decoded)};
  // For example, 64 hex digits decode to 32 bytes and pass, while 66 digits give 33 bytes and fail
  // with "got 33".
  if (bytes.bytes.size() != 32) return base::fail(PyError::value(wrong_length(bytes.bytes.size())));
  return keypair_object_or_value_error(sdk::Keypair::from_secret_key(bytes.bytes));
}

PyResult<PyRef> from_mnemonic(const Args& args) {
  VORN_TRY(std::string_view phrase, read<TextViewParam>(VORN_KEYPAIR_ARG(args, from_mnemonic, mnemonic)));
  return keypair_object_or_value_error(sdk::Keypair::from_mnemonic(phrase));
}

PyResult<PyRef> from_encoded(const Args& args) {
  VORN_TRY(std::string_view text, read<TextViewParam>(VORN_KEYPAIR_ARG(args, from_encoded, encoded)));
  return keypair_object_or_value_error(sdk::Keypair::from_encoded(text));
}

PyResult<PyRef> address(const sdk::Keypair& self, const Args&) { return text_to_python(self.address().to_hex()); }

// Unsigned transaction bytes in, signed transaction bytes out. The bytes
// object cannot change, so decoding and signing run without the interpreter
// lock.
PyResult<PyRef> sign(const sdk::Keypair& self, const Args& args) {
  VORN_TRY(std::span<const std::uint8_t> unsigned_bytes, read<BytesParam>(VORN_KEYPAIR_ARG(args, sign, tx_data_bytes)));
  // The lambda runs with the lock released, so it touches only the span and self, never a Python
  // object; decoding and signing errors come back through the one Result.
  base::Result<std::vector<std::uint8_t>> signed_bytes = without_gil([&]() -> base::Result<std::vector<std::uint8_t>> {
    VORN_TRY(types::TransactionData data, types::from_bcs<types::TransactionData>(unsigned_bytes));
    return types::to_bcs(self.sign_transaction(std::move(data)));
  });
  if (!signed_bytes.ok()) return base::fail(value_error_from(signed_bytes.error()));
  // The Python bytes object is made only after without_gil has returned.
  return bytes_to_python(*signed_bytes);
}

PyResult<PyRef> to_secret_key(const sdk::Keypair& self, const Args&) {
  // The hex copy of the secret is wiped once the Python text has been built, whether or not
  // building it failed.
  std::string hex = encoding::encode_hex(self.to_secret_key());
  PyResult<PyRef> text = text_to_python(hex);
  crypto::wipe(hex);
  return text;
}

PyResult<PyRef> to_encoded(const sdk::Keypair& self, const Args&) {
  auto encoded = self.to_encoded();
  // Encoding takes no user input, so its failure is reported through call_panic.
  if (!encoded.ok()) return base::fail(PyError::call_panic(encoded.error().message()));
  PyResult<PyRef> text = text_to_python(*encoded);
  crypto::wipe(*encoded);
  return text;
}

PyTypeObject* create() {
  // Static, so the entries live for the whole process, as the type built from them does.
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(KeypairClass, generate, &generate),
      VORN_PY_METHOD(KeypairClass, from_secret_key, &from_secret_key),
      VORN_PY_METHOD(KeypairClass, from_mnemonic, &from_mnemonic),
      VORN_PY_METHOD(KeypairClass, from_encoded, &from_encoded),
      VORN_PY_METHOD(KeypairClass, address, &address),
      VORN_PY_METHOD(KeypairClass, sign, &sign),
      VORN_PY_METHOD(KeypairClass, to_secret_key, &to_secret_key),
      VORN_PY_METHOD(KeypairClass, to_encoded, &to_encoded),
  };
  // The instance size covers the SDK key pair stored inline, and dealloc_instance<sdk::Keypair>
  // destroys that payload when an instance is freed.
  return create_type(TypeSetup{&kKeypairClass, kMethods, static_cast<int>(sizeof(Instance<sdk::Keypair>)),
                               &dealloc_instance<sdk::Keypair>, nullptr});
}

// Holds the single type object; its make() runs create only until a type exists, and later calls
// find it made.
CreatedOnce<PyTypeObject> created_type;

}  // namespace

// Module execution calls this before type(); a failure leaves a Python exception set for the
// caller to fetch.
bool KeypairClass::make_type() { return created_type.make(&create); }

// Null until make_type has succeeded.
PyTypeObject* KeypairClass::type() { return created_type.get(); }

}  // namespace vorn::python
