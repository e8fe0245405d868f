/*
 * Implements the shared test helpers: a poll bounded by a deadline, a signer built from a fixed
 * secret, the transfer that signer sends, and an operation that signs and executes that transfer,
 * so tests over any node submit the same transaction.
 */
#include "sdk_records.h"

#include <array>
#include <thread>
#include <utility>

namespace vorn::sdk::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!condition()) {
    // The deadline is checked only after a failed check, so a condition that already holds returns
    // true even with a zero limit.
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Keypair signer() {
  std::array<std::uint8_t, 32> secret{};
  // A fixed byte pattern, so every call yields the same keypair and tests can rebuild the expected
  // digest from transfer(signer().address()).
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return std::move(Keypair::from_secret_key(secret)).value();
}

types::TransactionData transfer(const types::VornAddress& sender) {
  types::ObjectRef coin{filled<types::ObjectID>(1), types::Version{5}, filled<types::ObjectDigest>(2)};
  types::ObjectRef gas{filled<types::ObjectID>(3), types::Version{6}, filled<types::ObjectDigest>(4)};
  return types::TransactionData::v1({types::kind::TransferCoin{coin, 77, filled<types::VornAddress>(9)}}, sender,
                                    {gas});
}

asio::awaitable<EffectsResult> sign_and_execute(VornClient client) {
  Keypair key = signer();
  auto data = transfer(key.address());
  co_return co_await client.sign_and_execute(std::move(data), std::move(key), "TransferCoin");
}

}  // namespace vorn::sdk::testing
