/*
 * Implements VornClient's static helpers; each reads its arguments from Args and returns a new
 * Python object or a Python error. The unit conversions go through shannons_from_coins and
 * coins_from_shannons, and commitment hashes the given bytes into hex text. encrypt_weights and
 * decrypt_weights both run apply_weights_keystream, with the same kind of key, and write its
 * output straight into a freshly allocated bytes object through new_bytes_filled. Work over the
 * data goes through without_gil_for, which is given the input size.
 */
#include "python/client/static_helpers.h"

#include <optional>
#include <vector>

#include "encoding/hex.h"
#include "python/binding/argument_readers.h"
#include "python/binding/from_python.h"
#include "python/binding/gil.h"
#include "python/binding/to_python.h"
#include "python/client/amount.h"
#include "python/client/client_table.h"
#include "python/client/error_texts.h"
#include "sdk/crypto_utils.h"

namespace vorn::python {

namespace crypto_utils = sdk::crypto_utils;

namespace {

// A new bytes object of `size` bytes filled by `fill`, with the interpreter
// lock released when the size makes it pay: the result is written once,
// straight into its final place.
template <class Fill>
PyResult<PyRef> new_bytes_filled(std::size_t size, Fill&& fill) {
  // A null source pointer makes PyBytes_FromStringAndSize allocate an uninitialised bytes object
  // of `size` bytes, so the fill has to write all of them before Python sees the object.
  PyRef out = PyRef::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  // A failed allocation leaves a Python exception set; fetch turns it into the returned error.
  if (!out) return base::fail(PyError::fetch());
  // The span aliases the bytes object's own buffer, and `out` keeps that object alive for the
  // whole fill.
  std::span<std::uint8_t> target(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out.get())), size);
  // The fill touches only this raw buffer and no Python object, which is why it may run with the
  // interpreter lock released.
  base::Status<> filled = without_gil_for(size, [&] { return fill(target); });
  // On failure the unfinished bytes object is released when `out` goes out of scope, and the
  // fill's status becomes a Python error through runtime_error_from.
  if (!filled.ok()) return base::fail(runtime_error_from(filled.error()));
  return out;
}

// The key of decrypt_weights: a byte sequence of 32 bytes, else hex text.
PyResult<crypto_utils::WeightsKey> weights_key_bytes_or_hex(PyObject* obj) {
  // The key arrives either as bytes (given.bytes is set) or as text; any other type fails with the
  // message shown.
  VORN_TRY(KeyBytesOrText given, extract_key_bytes_or_text(obj, "key must be bytes or a hex string"));
  std::optional<std::vector<std::uint8_t>> raw = std::move(given.bytes);
  if (!raw) {
    // Text is decoded as hex, and a decoding failure carries the "Invalid hex key: " prefix.
    VORN_TRY(std::vector<std::uint8_t> decoded, decode_hex_key_text(given.text, "Invalid hex key: "));
    raw = std::move(decoded);
  }
  // The length check covers both forms, so hex text has to decode to exactly kWeightsKeySize
  // bytes, which is twice that many digits.
  if (raw->size() != crypto_utils::kWeightsKeySize) return base::fail(PyError::value(std::string(kKeyLengthText)));
  // first<N> yields a fixed-extent span; the size check above is what makes that call valid.
  crypto_utils::WeightsKey key(std::span<const std::uint8_t>(*raw).first<crypto_utils::kWeightsKeySize>());
  // The temporary copy is overwritten once `key` has been built from it, before the vector
  // releases its buffer.
  crypto::wipe(std::span<std::uint8_t>(*raw));
  return key;
}

}  // namespace

PyResult<PyRef> to_shannons(const Args& args) {
  // The whole-coin amount is read as a double and converted by shannons_from_coins; the result
  // goes back to Python as an integer.
  VORN_TRY(double coins, read<WholeCoinsParam>(VORN_CLIENT_ARG(args, to_shannons, vorn)));
  return u64_to_python(shannons_from_coins(coins));
}

PyResult<PyRef> to_vorn(const Args& args) {
  // The amount is read as an unsigned 64-bit count, and coins_from_shannons turns it into a float.
  VORN_TRY(std::uint64_t amount, read<U64Param>(VORN_CLIENT_ARG(args, to_vorn, shannons)));
  return f64_to_python(coins_from_shannons(amount));
}

PyResult<PyRef> commitment(const Args& args) {
  VORN_TRY(std::span<const std::uint8_t> data, read<BytesParam>(VORN_CLIENT_ARG(args, commitment, data)));
  // Hashing is handed the input size, so the interpreter lock is released only for large inputs.
  std::string hex = without_gil_for(data.size(), [&] { return crypto_utils::commitment_hex(data); });
  return text_to_python(hex);
}

PyResult<PyRef> encrypt_weights(const Args& args) {
  VORN_TRY(std::span<const std::uint8_t> data, read<BytesParam>(VORN_CLIENT_ARG(args, encrypt_weights, data)));
  // The key is optional; when it is absent, a new key is generated below.
  VORN_TRY(std::optional<std::span<const std::uint8_t>> given_key,
           read<Optional<BytesParam>>(VORN_CLIENT_ARG(args, encrypt_weights, key)));
  std::optional<crypto_utils::WeightsKey> key;
  if (given_key) {
    std::span<const std::uint8_t> given = *given_key;
    // A given key of the wrong length fails before any work is done. Unlike decrypt_weights, this
    // only accepts bytes and not hex text.
    if (given.size() != crypto_utils::kWeightsKeySize) return base::fail(PyError::value(std::string(kKeyLengthText)));
    key.emplace(given.first<crypto_utils::kWeightsKeySize>());
  } else {
    // The caller learns a generated key only through the returned tuple.
    key.emplace(crypto_utils::new_weights_key());
  }
  // The ciphertext has exactly the length of data.
  VORN_TRY(PyRef ciphertext, new_bytes_filled(data.size(), [&](std::span<std::uint8_t> out) { return crypto_utils::apply_weights_keystream(*key, data, out);
           }));
  // The key is returned as hex text, a form that decrypt_weights accepts.
  VORN_TRY(PyRef key_hex, text_to_python(encoding::encode_hex(key->span())));
  // PyTuple_Pack takes its own references to both items, so ciphertext and key_hex can still drop
  // theirs on return.
  PyRef pair = PyRef::steal(PyTuple_Pack(2, ciphertext.get(), key_hex.get()));
  // PyTuple_Pack returns null on failure with an exception set.
  if (!pair) return base::fail(PyError::fetch());
  return pair;
}

PyResult<PyRef> decrypt_weights(const Args& args) {
  VORN_TRY(std::span<const std::uint8_t> data, read<BytesParam>(VORN_CLIENT_ARG(args, decrypt_weights, data)));
  // The key is read as a plain object, so that weights_key_bytes_or_hex can choose between bytes
  // and hex.
  VORN_TRY(PyObject * key_object, read<ObjectParam>(VORN_CLIENT_ARG(args, decrypt_weights, key)));
  VORN_TRY(crypto_utils::WeightsKey key, weights_key_bytes_or_hex(key_object));
  // The plaintext has the same length as data and is written with the same keystream call used for
  // encryption.
  return new_bytes_filled(data.size(), [&](std::span<std::uint8_t> out) {
    return crypto_utils::apply_weights_keystream(key, data, out);
  });
}

}  // namespace vorn::python
