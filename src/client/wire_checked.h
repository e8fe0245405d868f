// A transaction on its way to execution or simulation, with the outcome of
// the check that its data has a faithful wire form
// (convert::check_transaction_for_wire), run once when it is made. The
// client's execute and simulate operations take this form: a caller that
// wants the refusal early and in its own words reads check() before the
// call, and the operation does not check again.
#pragma once

#include <utility>

#include "base/result.h"
#include "convert/core_to_wire.h"
#include "types/envelope.h"
#include "types/transaction.h"

namespace vorn::client {

// The data of what is checked.
inline const types::TransactionData& data_to_check(const types::TransactionData& data) { return data; }
inline const types::TransactionData& data_to_check(const types::SignedTransaction& transaction) {
  return transaction.data.transaction().intent_message.value;
}

template <class T>
class WireChecked {
 public:
  explicit WireChecked(T value)
      : value_(std::move(value)), check_(convert::check_transaction_for_wire(data_to_check(value_))) {}

  // Success, or the check's error (its text says what has no wire form).
  const base::Status<>& check() const { return check_; }
  const T& value() const { return value_; }

 private:
  T value_;
  base::Status<> check_;
};

}  // namespace vorn::client
