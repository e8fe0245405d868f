// The methods of the Python class Keypair, in table order.
#pragma once

#include "python/binding/method_spec.h"

namespace vorn::python {

// Each entry gives the method kind, its text signature, where $self marks the bound instance as in
// CPython's signature text, and its docstring; the order matches the VORN_PY_METHOD entries in
// create().
inline constexpr MethodSpec kKeypairMethods[] = {
    {MethodKind::Sync, "generate()", "Generate a random Ed25519 keypair."},
    {MethodKind::Sync, "from_secret_key(secret)",
     "Create a keypair from a 32-byte secret key (raw bytes, hex string,\n"
     "or Bech32-encoded ``vornprivkey1...`` string)."},
    {MethodKind::Sync, "from_mnemonic(mnemonic)", "Derive a keypair from a BIP39 mnemonic phrase."},
    {MethodKind::Sync, "from_encoded(encoded)",
     "Create a keypair from a Bech32-encoded private key (``vornprivkey1...``).\n"
     "This is the format produced by ``vorn keytool export``."},
    {MethodKind::Sync, "address($self)", "Return the account address as 64 lowercase hex digits, without a 0x prefix."},
    {MethodKind::Sync, "sign($self, tx_data_bytes)",
     "Sign BCS-encoded TransactionData bytes.\n"
     "Returns BCS-encoded signed Transaction bytes."},
    {MethodKind::Sync, "to_secret_key($self)", "Export the secret key as a hex string (64 hex chars = 32 bytes)."},
    {MethodKind::Sync, "to_encoded($self)",
     "Export as a Bech32-encoded string (``vornprivkey1...``).\n"
     "This format can be imported via ``vorn keytool import``."},
};

// Binds the class name "Keypair" and its docstring to the method table above; KeypairClass::kSpec
// refers to this object.
inline constexpr ClassSpec kKeypairClass{
    "Keypair",
    "",
    "Ed25519 keypair for signing VORN transactions.",
    kKeypairMethods,
};

}  // namespace vorn::python
