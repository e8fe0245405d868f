// The chain, epoch and system-state queries of VornClient: service
// information, versions, epochs, the latest system state and values taken
// from it, and the wait for the next epoch.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "python/client/client_argument_readers.h"
#include "python/client/client_class.h"
#include "python/client/error_texts.h"
#include "python/client/result_records.h"
#include "runtime/operation.h"

namespace vorn::python {
namespace {

using Cls = VornClientClass;
using Clock = std::chrono::steady_clock;

// ---- results of one SDK operation ----

// A body that awaits one operation of the full node's client (under the
// lock) and hands its value on as it is, or fails with RuntimeError and the
// status text.
template <class T>
Operation plain_query(const ClientState& state,
                      asio::awaitable<client::Reply<T>> (client::Client::*operation)() const) {
  return Operation([client = ordered_client(state), operation]() -> asio::awaitable<OperationOutcome> {
    auto result = co_await client.call(operation);
    if (!result.ok()) co_return base::fail(runtime_error_from(result.error()));
    co_return OperationResult(types::Value(std::move(result).value()));
  });
}

// A body that reads the latest system state and returns `pick(state)`.
template <class Pick>
Operation system_state_value(const ClientState& state, Pick pick) {
  return Operation([client = ordered_client(state), pick]() -> asio::awaitable<OperationOutcome> {
    auto system_state = co_await client.call(&client::Client::get_latest_system_state);
    if (!system_state.ok()) co_return base::fail(runtime_error_from(system_state.error()));
    co_return OperationResult(types::Value(pick(system_state->v1())));
  });
}

PyResult<Operation> get_chain_identifier(const ClientState& state, const Args&) {
  return plain_query(state, &client::Client::get_chain_name);
}

PyResult<Operation> get_server_version(const ClientState& state, const Args&) {
  return plain_query(state, &client::Client::get_server_version);
}

PyResult<Operation> get_protocol_version(const ClientState& state, const Args&) {
  return plain_query(state, &client::Client::get_protocol_version);
}

PyResult<Operation> get_architecture_version(const ClientState& state, const Args&) {
  return plain_query(state, &client::Client::get_architecture_version);
}

PyResult<Operation> check_api_version(const ClientState& state, const Args&) {
  return Operation([client = ordered_client(state)]() -> asio::awaitable<OperationOutcome> {
    auto checked = co_await client.check_api_version();
    if (!checked.ok()) co_return base::fail(runtime_error_from(checked.error()));
    co_return OperationResult(types::Value());
  });
}

PyResult<Operation> get_epoch(const ClientState& state, const Args& args) {
  VORN_TRY(std::optional<std::uint64_t> epoch, read<Optional<U64Param>>(VORN_CLIENT_ARG(args, get_epoch, epoch)));
  return Operation([client = ordered_client(state), epoch]() -> asio::awaitable<OperationOutcome> {
    auto info = co_await client.call(&client::Client::get_epoch, epoch);
    if (!info.ok()) co_return base::fail(runtime_error_from(info.error()));
    if (!info.value()) co_return base::fail(PyError::runtime(std::string(kMissingEpochDataText)));
    co_return OperationResult(types::readable(*info.value()));
  });
}

PyResult<Operation> get_latest_system_state(const ClientState& state, const Args&) {
  return Operation([client = ordered_client(state)]() -> asio::awaitable<OperationOutcome> {
    auto system_state = co_await client.call(&client::Client::get_latest_system_state);
    if (!system_state.ok()) co_return base::fail(runtime_error_from(system_state.error()));
    // The readable form of the versioned state is that of its version.
    co_return OperationResult(types::readable(system_state.value()));
  });
}

PyResult<Operation> get_embedding_dim(const ClientState& state, const Args&) {
  return system_state_value(state, [](const types::SystemStateV1& s) { return s.parameters.target_embedding_dim; });
}

PyResult<Operation> get_model_min_stake(const ClientState& state, const Args&) {
  return system_state_value(state, [](const types::SystemStateV1& s) { return s.parameters.model_min_stake; });
}

// The estimates below are unsigned sums that wrap around past 2^64 - 1, as
// does the doubling of the duration.
PyResult<Operation> get_next_epoch_timestamp(const ClientState& state, const Args&) {
  return system_state_value(state, [](const types::SystemStateV1& s) -> std::uint64_t {
    return s.epoch_start_timestamp_ms + s.parameters.epoch_duration_ms;
  });
}

PyResult<Operation> get_following_epoch_timestamp(const ClientState& state, const Args&) {
  return system_state_value(state, [](const types::SystemStateV1& s) -> std::uint64_t {
    return s.epoch_start_timestamp_ms + 2 * s.parameters.epoch_duration_ms;
  });
}

// ---- wait_for_next_epoch ----

constexpr double kDefaultTimeoutSeconds = 120.0;
constexpr auto kPollInterval = std::chrono::seconds(1);

// The shortest plain decimal text that reads back as `value`: no exponent,
// no fractional part for a whole number (120.0 -> "120", 2.5 -> "2.5").
std::string plain_decimal(double value) {
  char buffer[400];  // the fixed form of the smallest subnormal has 327 characters
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

// The timeout as whole nanoseconds of the monotonic clock, rounded to the
// nearest. A negative zero counts as zero. Refused with ValueError when it is
// not a number, infinite, negative, or so large that a deadline counted from
// now would fall outside the clock's range.
PyResult<Clock::duration> timeout_duration(double seconds) {
  if (std::isnan(seconds)) return base::fail(PyError::value(std::string(kTimeoutNanText)));
  if (std::isinf(seconds)) return base::fail(PyError::value(std::string(kTimeoutInfiniteText)));
  if (seconds < 0.0) return base::fail(PyError::value(std::string(kTimeoutNegativeText)));
  using Nanos = std::chrono::duration<Clock::rep, std::nano>;
  static_assert(std::is_same_v<Clock::duration, Nanos>, "the monotonic clock counts nanoseconds");
  const double nanos = std::round(seconds * 1e9);
  // 2^63: the first value beyond the clock's representation.
  constexpr double kBeyondRange = 9223372036854775808.0;
  const auto room = Clock::duration::max() - Clock::now().time_since_epoch();
  if (!(nanos < kBeyondRange) || static_cast<Clock::rep>(nanos) > room.count()) {
    return base::fail(PyError::value(std::string(kTimeoutTooLargeText)));
  }
  return Clock::duration(static_cast<Clock::rep>(nanos));
}

// `now + duration`, held at the clock's last instant rather than past it.
Clock::time_point deadline_after(Clock::duration duration) {
  const auto now = Clock::now();
  if (duration > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + duration;
}

PyResult<Operation> wait_for_next_epoch(const ClientState& state, const Args& args) {
  VORN_TRY(std::optional<double> given_timeout,
           read<IfGiven<F64Param>>(VORN_CLIENT_ARG(args, wait_for_next_epoch, timeout)));
  double timeout = given_timeout.value_or(kDefaultTimeoutSeconds);
  VORN_TRY(Clock::duration duration, timeout_duration(timeout));
  if (timeout == 0.0) timeout = 0.0;  // -0.0 reads as 0 in the message
  return Operation([client = ordered_client(state), timeout, duration]() -> asio::awaitable<OperationOutcome> {
    auto first = co_await client.call(&client::Client::get_latest_system_state);
    if (!first.ok()) co_return base::fail(runtime_error_from(first.error()));
    const std::uint64_t start_epoch = first->v1().epoch;
    // The timeout counts from the arrival of the first state.
    const auto deadline = deadline_after(duration);
    for (;;) {
      if (Clock::now() > deadline) {
        co_return base::fail(PyError::runtime(std::string(kEpochDidNotAdvanceText) + plain_decimal(timeout) + "s"));
      }
      // No lock is held here: each read takes and releases the client's lock.
      co_await runtime::sleep_for(kPollInterval);
      auto next = co_await client.call(&client::Client::get_latest_system_state);
      if (!next.ok()) co_return base::fail(runtime_error_from(next.error()));
      if (next->v1().epoch > start_epoch) co_return OperationResult(types::Value(next->v1().epoch));
    }
  });
}

}  // namespace

std::span<const MethodEntry> chain_query_methods() {
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(Cls, get_chain_identifier, &get_chain_identifier),
      VORN_PY_METHOD(Cls, get_server_version, &get_server_version),
      VORN_PY_METHOD(Cls, get_protocol_version, &get_protocol_version),
      VORN_PY_METHOD(Cls, get_architecture_version, &get_architecture_version),
      VORN_PY_METHOD(Cls, get_epoch, &get_epoch),
      VORN_PY_METHOD(Cls, get_latest_system_state, &get_latest_system_state),
      VORN_PY_METHOD(Cls, get_embedding_dim, &get_embedding_dim),
      VORN_PY_METHOD(Cls, get_model_min_stake, &get_model_min_stake),
      VORN_PY_METHOD(Cls, check_api_version, &check_api_version),
      VORN_PY_METHOD(Cls, wait_for_next_epoch, &wait_for_next_epoch),
      VORN_PY_METHOD(Cls, get_next_epoch_timestamp, &get_next_epoch_timestamp),
      VORN_PY_METHOD(Cls, get_following_epoch_timestamp, &get_following_epoch_timestamp),
  };
  return kMethods;
}

}  // namespace vorn::python
