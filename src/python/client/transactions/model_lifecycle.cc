// Model lifecycle and data submission of VornClient: committing a model,
// revealing it, committing and revealing an update of its weights, and
// submitting data for a target. Each operation comes as unsigned transaction
// bytes (build_*, every value given by the caller) and signed and executed
// for a Keypair (commitments, checksums, sizes, new ids and the bond coin
// derived here).
//
// Everything that can fail on the arguments happens in the wrapper, before
// any network traffic. The bodies first hash the content (the encrypted
// weights, the data), which cannot fail but grows with its size, so it is
// not done on the calling thread, and large content not on the runtime's
// shared workers either (hash_content); then they read the chain, complete,
// sign and execute.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/client/client_argument_readers.h"
#include "python/client/client_class.h"
#include "python/client/content_hashing.h"
#include "python/client/error_texts.h"
#include "python/client/field_extraction.h"
#include "python/client/text_parsers.h"
#include "python/client/transactions/transaction_kinds.h"
#include "rpc/decode.h"
#include "sdk/crypto_utils.h"
#include "sdk/owner_coins.h"

namespace vorn::python {
namespace {

using Cls = VornClientClass;

// ---- steps shared by the five operations ---------------------------------------------------

template <class Digest>
PyResult<Digest> digest_from_hex(std::string_view text, std::string_view name) {
  // The name is used only in error texts, such as "weights-url-commitment must be exactly 32
  // bytes".
  VORN_TRY(types::Bytes32 bytes, parse_hex_32(text, name));
  return Digest{bytes};
}

// The two commitments of a commit form, given as hex texts (build forms).
template <class Fields>
base::Status<PyError> parse_commitments(Fields& fields, std::string_view url_commitment,
                                        std::string_view weights_commitment) {
  // The URL commitment is parsed first, and the first failure returns, so the weights commitment
  // is left unset.
  VORN_TRY(fields.weights_url_commitment,
           digest_from_hex<types::ModelWeightsUrlCommitment>(url_commitment, "weights-url-commitment"));
  VORN_TRY(fields.weights_commitment,
           digest_from_hex<types::ModelWeightsCommitment>(weights_commitment, "weights-commitment"));
  return base::ok_unit;
}

// The URL commitment of a commit form (signing forms): the URL's text exactly
// as given, not parsed.
types::ModelWeightsUrlCommitment url_commitment(std::string_view url) {
  return types::ModelWeightsUrlCommitment{sdk::crypto_utils::commitment(rpc::as_bytes(url))};
}

// The checksum a signing form's manifest is checked with at the call; the
// body puts the content's digest in its place (set_checksum).
constexpr std::string_view kPendingChecksum = "0000000000000000000000000000000000000000000000000000000000000000";

// The manifest with `digest` as its checksum, its URL and size kept.
void set_checksum(types::Manifest& manifest, const sdk::crypto_utils::Commitment& digest) {
  // The manifest is rebuilt as version 1 with the URL and size copied over, so only the checksum
  // changes.
  manifest = types::Manifest::v1(manifest.url(), types::Checksum{digest}, manifest.size());
}

// A kind from its variant.
types::TransactionKind kind_of(auto variant) { return types::TransactionKind{std::move(variant)}; }

// The first coin listed for the owner, whatever its balance: one page of one
// object, and the stream is dropped after its first item.
asio::awaitable<PyResult<types::ObjectRef>> first_listed_coin(sdk::VornClient client, types::VornAddress owner) {
  // CoinChoice::first takes the first listed coin without checking its balance.
  sdk::CoinListing coin = co_await sdk::owner_coin(std::move(client), owner, sdk::CoinChoice::first);
  if (!coin.ok()) co_return base::fail(PyError::runtime(coin.error().text()));
  // An empty listing means the owner holds no coin; the error names the owner's hex address.
  if (!*coin) co_return base::fail(PyError::runtime(std::string(kNoBondCoinText) + owner.to_hex()));
  // The first dereference opens the result and the second opens the optional coin inside it.
  co_return **coin;
}

// ---- build forms ------------------------------------------------------------------------------

PyResult<Operation> build_commit_model(const ClientState& state, const Args& args) {
  // Every argument is read before any is parsed, so a wrong Python type is reported ahead of a
  // malformed text.
  VORN_TRY(std::string_view sender_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model, sender)));
  VORN_TRY(std::string_view model_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model, model_id)));
  VORN_TRY(std::string_view url_commitment_text,
           read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model, weights_url_commitment)));
  VORN_TRY(std::string_view weights_commitment_text,
           read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model, weights_commitment)));
  VORN_TRY(std::uint64_t stake_amount, read<U64Param>(VORN_CLIENT_ARG(args, build_commit_model, stake_amount)));
  VORN_TRY(std::uint64_t commission_rate, read<U64Param>(VORN_CLIENT_ARG(args, build_commit_model, commission_rate)));
  VORN_TRY(std::string_view pool_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model, staking_pool_id)));

  types::CommitModelArgs fields;
  // Parsing stops at the first bad text, in this order: sender, model id, pool id, then the two
  // commitments.
  VORN_TRY(types::VornAddress sender, parse_address(sender_text));
  VORN_TRY(fields.model_id, parse_object_id(model_text));
  VORN_TRY(fields.staking_pool_id, parse_object_id(pool_text));
  VORN_CHECK(parse_commitments(fields, url_commitment_text, weights_commitment_text));
  // The gas reference is read only after the texts have parsed, so a bad gas value is reported
  // last.
  VORN_TRY(auto gas, read<Optional<ObjectRefParam>>(VORN_CLIENT_ARG(args, build_commit_model, gas)));
  fields.stake_amount = stake_amount;
  fields.commission_rate = commission_rate;

  return Operation([client = ordered_client(state), fields, sender, gas]() -> asio::awaitable<OperationOutcome> {
    // Read even with a gas reference: the version comes from the network.
    auto version = co_await client.call(&client::Client::get_architecture_version);
    if (!version.ok()) co_return base::fail(runtime_error_from(version.error()));
    // The lambda is not mutable, so its captured fields are const; a copy is needed to set
    // architecture_version.
    auto filled = fields;
    filled.architecture_version = version.value();
    // The gas reference is passed on as given, which may be empty.
    co_return co_await transaction_bytes(client, kind_of(types::kind::CommitModel{filled}), sender, gas);
  });
}

// The arguments shared by build_reveal_model and build_reveal_model_update.
struct RevealArguments {
  types::VornAddress sender;
  types::ObjectID model_id;
  types::ModelWeightsManifest manifest;
  types::VornTensor embedding;
  // Empty when the caller passed no gas reference.
  std::optional<types::ObjectRef> gas;
};

// All eight arguments are read first and then parsed, in the order sender, model id, manifest,
// embedding, gas, so both reveal builds report errors identically.
PyResult<RevealArguments> reveal_arguments(Arg sender_arg, Arg model_arg, Arg url_arg, Arg checksum_arg, Arg size_arg,
                                           Arg key_arg, Arg embedding_arg, Arg gas_arg) {
  VORN_TRY(std::string_view sender_text, read<TextViewParam>(sender_arg));
  VORN_TRY(std::string_view model_text, read<TextViewParam>(model_arg));
  VORN_TRY(std::string_view url, read<TextViewParam>(url_arg));
  VORN_TRY(std::string_view checksum, read<TextViewParam>(checksum_arg));
  VORN_TRY(std::uint64_t size, read<U64Param>(size_arg));
  VORN_TRY(std::string_view key, read<TextViewParam>(key_arg));
  VORN_TRY(std::vector<float> embedding, read<F32ListParam>(embedding_arg));

  VORN_TRY(types::VornAddress sender, parse_address(sender_text));
  VORN_TRY(types::ObjectID model_id, parse_object_id(model_text));
  // build_weights_manifest checks the URL, then the checksum, then the key.
  VORN_TRY(types::ModelWeightsManifest manifest, build_weights_manifest(url, checksum, size, key));
  // An empty embedding fails here with "Embedding cannot be empty".
  VORN_TRY(types::VornTensor tensor, parse_embedding_vec(std::move(embedding)));
  VORN_TRY(auto gas, read<Optional<ObjectRefParam>>(gas_arg));
  return RevealArguments{sender, model_id, std::move(manifest), std::move(tensor), gas};
}

// Kind is RevealModel or RevealModelUpdate; both expose `value` with model_id, weights_manifest
// and embedding, which are filled the same way.
template <class Kind>
Operation reveal_bytes(const ClientState& state, RevealArguments in) {
  Kind kind;
  kind.value.model_id = in.model_id;
  kind.value.weights_manifest = std::move(in.manifest);
  kind.value.embedding = std::move(in.embedding);
  return Operation([client = client_for_gas(state, in.gas), kind = kind_of(std::move(kind)), sender = in.sender,
                    gas = in.gas]() -> asio::awaitable<OperationOutcome> {
    // The lambda is not a coroutine itself; it hands back the awaitable from transaction_bytes.
    return transaction_bytes(client, kind, sender, gas);
  });
}

// Binds the eight arguments of `method` in the order reveal_arguments expects, so the two builds
// cannot drift apart.
#define VORN_REVEAL_ARGUMENTS(method)                                                                           \
  reveal_arguments(VORN_CLIENT_ARG(args, method, sender), VORN_CLIENT_ARG(args, method, model_id),              \
                   VORN_CLIENT_ARG(args, method, weights_url), VORN_CLIENT_ARG(args, method, weights_checksum), \
                   VORN_CLIENT_ARG(args, method, weights_size), VORN_CLIENT_ARG(args, method, decryption_key),  \
                   VORN_CLIENT_ARG(args, method, embedding), VORN_CLIENT_ARG(args, method, gas))

PyResult<Operation> build_reveal_model(const ClientState& state, const Args& args) {
  VORN_TRY(RevealArguments in, VORN_REVEAL_ARGUMENTS(build_reveal_model));
  return reveal_bytes<types::kind::RevealModel>(state, std::move(in));
}

PyResult<Operation> build_reveal_model_update(const ClientState& state, const Args& args) {
  VORN_TRY(RevealArguments in, VORN_REVEAL_ARGUMENTS(build_reveal_model_update));
  return reveal_bytes<types::kind::RevealModelUpdate>(state, std::move(in));
}

#undef VORN_REVEAL_ARGUMENTS

// Only the sender, the model id, the two commitments and gas are taken; no stake, commission or
// pool is read.
PyResult<Operation> build_commit_model_update(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view sender_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model_update, sender)));
  VORN_TRY(std::string_view model_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model_update, model_id)));
  VORN_TRY(std::string_view url_commitment_text,
           read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model_update, weights_url_commitment)));
  VORN_TRY(std::string_view weights_commitment_text,
           read<TextViewParam>(VORN_CLIENT_ARG(args, build_commit_model_update, weights_commitment)));

  types::CommitModelUpdateArgs fields;
  VORN_TRY(types::VornAddress sender, parse_address(sender_text));
  VORN_TRY(fields.model_id, parse_object_id(model_text));
  VORN_CHECK(parse_commitments(fields, url_commitment_text, weights_commitment_text));
  VORN_TRY(auto gas, read<Optional<ObjectRefParam>>(VORN_CLIENT_ARG(args, build_commit_model_update, gas)));

  // Unlike build_commit_model, nothing is read from the network before transaction_bytes.
  return Operation([client = client_for_gas(state, gas), kind = kind_of(types::kind::CommitModelUpdate{fields}), sender,
                    gas]() -> asio::awaitable<OperationOutcome> {
    return transaction_bytes(client, kind, sender, gas);
  });
}

PyResult<Operation> build_submit_data(const ClientState& state, const Args& args) {
  VORN_TRY(std::string_view sender_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_submit_data, sender)));
  VORN_TRY(std::string_view target_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_submit_data, target_id)));
  VORN_TRY(std::string_view commitment_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_submit_data, data_commitment)));
  VORN_TRY(std::string_view url, read<TextViewParam>(VORN_CLIENT_ARG(args, build_submit_data, data_url)));
  VORN_TRY(std::string_view checksum, read<TextViewParam>(VORN_CLIENT_ARG(args, build_submit_data, data_checksum)));
  VORN_TRY(std::uint64_t size, read<U64Param>(VORN_CLIENT_ARG(args, build_submit_data, data_size)));
  VORN_TRY(std::string_view model_text, read<TextViewParam>(VORN_CLIENT_ARG(args, build_submit_data, model_id)));
  VORN_TRY(std::vector<float> embedding, read<F32ListParam>(VORN_CLIENT_ARG(args, build_submit_data, embedding)));
  // The distance score is read as a float, and its tensor is built only inside the body.
  VORN_TRY(float distance_score, read<F32Param>(VORN_CLIENT_ARG(args, build_submit_data, distance_score)));

  types::SubmitDataArgs fields;
  VORN_TRY(types::VornAddress sender, parse_address(sender_text));
  VORN_TRY(fields.target_id, parse_object_id(target_text));
  VORN_TRY(fields.model_id, parse_object_id(model_text));
  VORN_TRY(fields.data_commitment, digest_from_hex<types::DataCommitment>(commitment_text, "data-commitment"));
  // The manifest's URL and checksum are checked after the data commitment, so the first bad text
  // among them is the one reported.
  VORN_TRY(fields.data_manifest, build_submission_manifest(url, checksum, size));
  VORN_TRY(fields.embedding, parse_embedding_vec(std::move(embedding)));
  // A required reference given as None is read like any object: "missing 'id'".
  VORN_TRY(fields.bond_coin, read<ObjectRefParam>(VORN_CLIENT_ARG(args, build_submit_data, bond_coin)));
  VORN_TRY(auto gas, read<Optional<ObjectRefParam>>(VORN_CLIENT_ARG(args, build_submit_data, gas)));

  return Operation([client = client_for_gas(state, gas), fields = std::move(fields), distance_score, sender,
                    gas]() -> asio::awaitable<OperationOutcome> {
    // A copy is made because the captured fields are const in this non-mutable lambda.
    auto filled = fields;
    // The score becomes a scalar tensor here, in the body, whereas submit_data builds it at the
    // call.
    filled.distance_score = types::VornTensor::scalar(distance_score);
    return transaction_bytes(client, kind_of(types::kind::SubmitData{std::move(filled)}), sender, gas);
  });
}

// ---- signing forms ----------------------------------------------------------------------------

PyResult<Operation> commit_model(const ClientState& state, const Args& args) {
  VORN_TRY(BorrowedSigner signer, read<SignerParam>(VORN_CLIENT_ARG(args, commit_model, signer)));
  VORN_TRY(std::string_view url, read<TextViewParam>(VORN_CLIENT_ARG(args, commit_model, weights_url)));
  // Only the size is used at the call; the bytes themselves are hashed in the body.
  VORN_TRY(ByteInput weights, read<BytesInputParam>(VORN_CLIENT_ARG(args, commit_model, encrypted_weights)));
  VORN_TRY(std::uint64_t commission_rate, read<U64Param>(VORN_CLIENT_ARG(args, commit_model, commission_rate)));
  // An absent stake is later replaced by the network's model_min_stake.
  VORN_TRY(std::optional<std::uint64_t> stake,
           read<Optional<CoinAmountParam>>(VORN_CLIENT_ARG(args, commit_model, stake_amount)));

  // The operation owns its own Keypair, so it does not depend on the Python signer once the call
  // returns.
  sdk::Keypair key = signer.copy();
  types::CommitModelArgs fields;
  // The URL is hashed as given and never parsed, so commit_model accepts any text here.
  fields.weights_url_commitment = url_commitment(url);
  // Both ids are generated fresh at each call, so calling twice commits two different models.
  fields.model_id = types::ObjectID::random();
  fields.staking_pool_id = types::ObjectID::random();
  fields.commission_rate = commission_rate;
  // The id is turned into text now because that text is the operation's result.
  std::string model_text = fields.model_id.to_string();

  return Operation([client = ordered_client(state), key = std::move(key), fields, weights = std::move(weights), stake,
                    model_text = std::move(model_text),
                    made = runtime::hashing_progress_mark()]() mutable -> asio::awaitable<OperationOutcome> {
    // Hashing comes before any network read, and hash_content cannot fail.
    fields.weights_commitment = types::ModelWeightsCommitment{co_await hash_content(weights.view(), made)};
    auto version = co_await client.call(&client::Client::get_architecture_version);
    if (!version.ok()) co_return base::fail(runtime_error_from(version.error()));
    fields.architecture_version = version.value();
    // A given stake is used as is; without one, a second network read fetches the minimum stake.
    if (stake) {
      fields.stake_amount = *stake;
    } else {
      auto system_state = co_await client.call(&client::Client::get_latest_system_state);
      if (!system_state.ok()) co_return base::fail(runtime_error_from(system_state.error()));
      // The minimum is read from the latest system state at execution time, not at the call.
      fields.stake_amount = system_state.value().v1().parameters.model_min_stake;
    }
    // A failed execution passes its error through; on success the execution result is dropped.
    auto executed = co_await execute_signed(client, kind_of(types::kind::CommitModel{fields}), std::move(key));
    if (!executed.ok()) co_return base::fail(std::move(executed).error());
    // The new model's id, fixed when the call was made.
    co_return OperationResult(types::Value(model_text));
  });
}

PyResult<Operation> commit_model_update(const ClientState& state, const Args& args) {
  VORN_TRY(BorrowedSigner signer, read<SignerParam>(VORN_CLIENT_ARG(args, commit_model_update, signer)));
  VORN_TRY(std::string_view model_text, read<TextViewParam>(VORN_CLIENT_ARG(args, commit_model_update, model_id)));
  VORN_TRY(std::string_view url, read<TextViewParam>(VORN_CLIENT_ARG(args, commit_model_update, weights_url)));
  VORN_TRY(ByteInput weights, read<BytesInputParam>(VORN_CLIENT_ARG(args, commit_model_update, encrypted_weights)));

  sdk::Keypair key = signer.copy();
  types::CommitModelUpdateArgs fields;
  // Only the model id is parsed; the URL is hashed as given, exactly as in commit_model.
  VORN_TRY(fields.model_id, parse_object_id(model_text));
  fields.weights_url_commitment = url_commitment(url);

  return Operation([client = ordered_client(state), key = std::move(key), fields, weights = std::move(weights),
                    made = runtime::hashing_progress_mark()]() mutable -> asio::awaitable<OperationOutcome> {
    fields.weights_commitment = types::ModelWeightsCommitment{co_await hash_content(weights.view(), made)};
    // Unlike commit_model, the execution result itself is returned.
    co_return co_await execute_signed(client, kind_of(types::kind::CommitModelUpdate{fields}), std::move(key));
  });
}

// reveal_model and reveal_model_update: the manifest from the URL, the
// checksum and size of the encrypted weights, and the key.
template <class Kind>
PyResult<Operation> signed_reveal(const ClientState& state, Arg signer_arg, Arg model_arg, Arg url_arg, Arg weights_arg,
                                  Arg key_arg, Arg embedding_arg) {
  // Every argument is read before parsing begins, so type errors come before text errors.
  VORN_TRY(BorrowedSigner signer, read<SignerParam>(signer_arg));
  VORN_TRY(std::string_view model_text, read<TextViewParam>(model_arg));
  VORN_TRY(std::string_view url, read<TextViewParam>(url_arg));
  VORN_TRY(ByteInput weights, read<BytesInputParam>(weights_arg));
  VORN_TRY(std::string_view decryption_key, read<TextViewParam>(key_arg));
  VORN_TRY(std::vector<float> embedding, read<F32ListParam>(embedding_arg));

  sdk::Keypair key = signer.copy();
  Kind kind;
  VORN_TRY(kind.value.model_id, parse_object_id(model_text));
  // The size is weights.size(), so the manifest always describes the bytes hashed later. URL, key
  // and embedding errors therefore fail at the call, and the checksum is replaced in the body.
  VORN_TRY(kind.value.weights_manifest, build_weights_manifest(url, kPendingChecksum, weights.size(), decryption_key));
  VORN_TRY(kind.value.embedding, parse_embedding_vec(std::move(embedding)));

  return Operation([client = ordered_client(state), key = std::move(key), kind = std::move(kind),
                    weights = std::move(weights),
                    made = runtime::hashing_progress_mark()]() mutable -> asio::awaitable<OperationOutcome> {
    // The checksum has to be set before execute_signed, because the signed kind carries the
    // manifest.
    set_checksum(kind.value.weights_manifest.manifest, co_await hash_content(weights.view(), made));
    co_return co_await execute_signed(client, kind_of(std::move(kind)), std::move(key));
  });
}

// Binds the six arguments of `method` in signed_reveal's order for Kind.
#define VORN_SIGNED_REVEAL(method, Kind)                                                                            \
  signed_reveal<Kind>(state, VORN_CLIENT_ARG(args, method, signer), VORN_CLIENT_ARG(args, method, model_id),        \
                      VORN_CLIENT_ARG(args, method, weights_url), VORN_CLIENT_ARG(args, method, encrypted_weights), \
                      VORN_CLIENT_ARG(args, method, decryption_key), VORN_CLIENT_ARG(args, method, embedding))

PyResult<Operation> reveal_model(const ClientState& state, const Args& args) {
  return VORN_SIGNED_REVEAL(reveal_model, types::kind::RevealModel);
}

PyResult<Operation> reveal_model_update(const ClientState& state, const Args& args) {
  return VORN_SIGNED_REVEAL(reveal_model_update, types::kind::RevealModelUpdate);
}

#undef VORN_SIGNED_REVEAL

// Reads the arguments in this order: signer, target, data, URL, model, embedding, score.
PyResult<Operation> submit_data(const ClientState& state, const Args& args) {
  VORN_TRY(BorrowedSigner signer, read<SignerParam>(VORN_CLIENT_ARG(args, submit_data, signer)));
  VORN_TRY(std::string_view target_text, read<TextViewParam>(VORN_CLIENT_ARG(args, submit_data, target_id)));
  VORN_TRY(ByteInput data, read<BytesInputParam>(VORN_CLIENT_ARG(args, submit_data, data)));
  VORN_TRY(std::string_view url, read<TextViewParam>(VORN_CLIENT_ARG(args, submit_data, data_url)));
  VORN_TRY(std::string_view model_text, read<TextViewParam>(VORN_CLIENT_ARG(args, submit_data, model_id)));
  VORN_TRY(std::vector<float> embedding, read<F32ListParam>(VORN_CLIENT_ARG(args, submit_data, embedding)));
  VORN_TRY(float distance_score, read<F32Param>(VORN_CLIENT_ARG(args, submit_data, distance_score)));

  sdk::Keypair key = signer.copy();
  types::SubmitDataArgs fields;
  VORN_TRY(fields.target_id, parse_object_id(target_text));
  VORN_TRY(fields.model_id, parse_object_id(model_text));
  // The manifest takes the data's size now; its checksum is filled in the body from the same
  // digest as the commitment.
  VORN_TRY(fields.data_manifest, build_submission_manifest(url, kPendingChecksum, data.size()));
  VORN_TRY(fields.embedding, parse_embedding_vec(std::move(embedding)));
  // The score is turned into a tensor at the call, so the body only adds the digest-derived fields
  // and the bond coin.
  fields.distance_score = types::VornTensor::scalar(distance_score);

  return Operation([client = ordered_client(state), key = std::move(key), fields = std::move(fields),
                    data = std::move(data),
                    made = runtime::hashing_progress_mark()]() mutable -> asio::awaitable<OperationOutcome> {
    // One digest: the data's commitment and its manifest's checksum.
    sdk::crypto_utils::Commitment digest = co_await hash_content(data.view(), made);
    // The commitment and the checksum are one value; for example, a given digest d sets both
    // data_commitment and the manifest checksum to d.
    fields.data_commitment = types::DataCommitment{digest};
    set_checksum(fields.data_manifest.manifest, digest);
    // The sender comes from the keypair, so the bond coin is the first coin listed for the signer.
    types::VornAddress sender = key.address();
    // The bond coin is looked up only after hashing, and the lookup is the only network read
    // before execution.
    auto bond = co_await first_listed_coin(client, sender);
    if (!bond.ok()) co_return base::fail(std::move(bond).error());
    fields.bond_coin = bond.value();
    co_return co_await execute_signed(client, kind_of(types::kind::SubmitData{std::move(fields)}), std::move(key));
  });
}

}  // namespace

// Registers the ten VornClient methods defined here; the table is static, so the returned span
// stays valid after the function returns.
std::span<const MethodEntry> model_lifecycle_methods() {
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, build_commit_model, &build_commit_model),
      VORN_PY_METHOD(Cls, build_reveal_model, &build_reveal_model),
      VORN_PY_METHOD(Cls, build_commit_model_update, &build_commit_model_update),
      VORN_PY_METHOD(Cls, build_reveal_model_update, &build_reveal_model_update),
      VORN_PY_METHOD(Cls, build_submit_data, &build_submit_data),
      VORN_PY_METHOD(Cls, commit_model, &commit_model),
      VORN_PY_METHOD(Cls, reveal_model, &reveal_model),
      VORN_PY_METHOD(Cls, submit_data, &submit_data),
      VORN_PY_METHOD(Cls, commit_model_update, &commit_model_update),
      VORN_PY_METHOD(Cls, reveal_model_update, &reveal_model_update),
  };
  return kMethods;
}

}  // namespace vorn::python
