// What the SDK client's tests share whatever node they run against: a bounded
// poll, records made of one repeated byte, the signer, its transfer, and the
// operation that signs and executes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "sdk/error.h"
#include "sdk/keypair.h"
#include "sdk/vorn_client.h"
#include "types/effects.h"
#include "types/identifiers.h"
#include "types/transaction.h"

namespace vorn::sdk::testing {

using Clock = std::chrono::steady_clock;
using EffectsResult = base::Result<types::TransactionEffects, Error>;

// Polls `condition` until it holds or `limit` passes; returns whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

template <class T>
T filled(std::uint8_t byte) {
  T value;
  value.bytes.fill(byte);
  return value;
}

Keypair signer();
// A transfer of 77 shannons of coin 0x01..01 to 0x09..09 from `sender`, gas 0x03..03.
types::TransactionData transfer(const types::VornAddress& sender);
// Signs and executes the signer's transfer, labelled "TransferCoin", within the client's
// own checkpoint wait limit.
asio::awaitable<EffectsResult> sign_and_execute(VornClient client);

}  // namespace vorn::sdk::testing
