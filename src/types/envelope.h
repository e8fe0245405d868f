// Signed values: the generic `Envelope` of a value and its authority signature, and the
// user-signed transaction (intent message, sender signatures, no authority signature).
#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "types/codec.h"
#include "types/signatures.h"
#include "types/transaction.h"

namespace vorn::types {

inline constexpr std::string_view kExpectedSizeOne = "Expected a vec of size 1";

// A list that always holds exactly one element; written as a list of length 1.
template <class T>
struct SizeOneVec {
  T element;
  bool operator==(const SizeOneVec&) const = default;
};

template <class T>
struct Codec<SizeOneVec<T>> {
  static void write(Writer& w, const SizeOneVec<T>& v) {
    w.length(1);
    types::write(w, v.element);
  }
  // Reads the whole list first, then insists on one element ("Expected a vec of size 1").
  static Result<SizeOneVec<T>> read(Reader& r) {
    VORN_TRY(std::vector<T> items, types::read<std::vector<T>>(r));
    if (items.size() != 1) return base::fail(std::string(kExpectedSizeOne));
    return SizeOneVec<T>{std::move(items.front())};
  }
  static Value readable(const SizeOneVec<T>& v) { return Value(List{{types::readable(v.element)}}); }
  static void debug(std::string& out, const SizeOneVec<T>& v) {
    out += '[';
    types::debug(out, v.element);
    out += ']';
  }
};

// The authority signature of a user-signed transaction: there is none, and it adds no bytes.
struct EmptySignInfo {
  static constexpr std::string_view kName = "EmptySignInfo";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const EmptySignInfo&) const = default;
};

struct SenderSignedTransaction {
  IntentMessage<TransactionData> intent_message;
  std::vector<GenericSignature> tx_signatures;

  static constexpr std::string_view kName = "SenderSignedTransaction";
  static constexpr auto fields() {
    return std::tuple{field("intent_message", &SenderSignedTransaction::intent_message),
                      field("tx_signatures", &SenderSignedTransaction::tx_signatures)};
  }
  bool operator==(const SenderSignedTransaction& o) const {
    return intent_message.intent == o.intent_message.intent && intent_message.value == o.intent_message.value &&
           tx_signatures == o.tx_signatures;
  }
};

struct SenderSignedData {
  SizeOneVec<SenderSignedTransaction> transactions;

  static constexpr std::string_view kName = "SenderSignedData";
  static constexpr auto fields() { return std::tuple{field("0", &SenderSignedData::transactions)}; }
  const SenderSignedTransaction& transaction() const { return transactions.element; }
  bool operator==(const SenderSignedData&) const = default;
};

// A value with its authority signature.
template <class Data, class AuthSignature>
struct Envelope {
  Data data;
  AuthSignature auth_signature;

  static constexpr std::string_view kName = "Envelope";
  static constexpr auto fields() {
    return std::tuple{field("data", &Envelope::data), field("auth_signature", &Envelope::auth_signature)};
  }

  // The user-signed transaction: intent (transaction data, version 0, app 1), the data,
  // and each signature as a simple signature, in the given order. Nothing is checked.
  static Envelope from_data(TransactionData transaction, std::vector<Signature> signatures)
    requires(std::is_same_v<Data, SenderSignedData> && std::is_same_v<AuthSignature, EmptySignInfo>)
  {
    SenderSignedTransaction tx{{Intent::transaction_data(), std::move(transaction)}, {}};
    tx.tx_signatures.reserve(signatures.size());
    for (auto& s : signatures) tx.tx_signatures.push_back(GenericSignature{std::move(s)});
    return Envelope{SenderSignedData{{std::move(tx)}}, EmptySignInfo{}};
  }

  bool operator==(const Envelope&) const = default;
};

// A transaction signed by its sender; its canonical bytes are those of its
// `SenderSignedData`.
using SignedTransaction = Envelope<SenderSignedData, EmptySignInfo>;

}  // namespace vorn::types
