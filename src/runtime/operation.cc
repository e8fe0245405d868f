#include "runtime/operation.h"

#include <system_error>

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "runtime/thread_group.h"

namespace vorn::runtime {

bool is_cancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

Ending Ending::from(const std::exception_ptr& error) {
  Ending ending;
  if (!error) return ending;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    if (e.code() == asio::error::operation_aborted) ending.cancelled = true;
    else ending.failure = e.what();
  } catch (const ThreadStartFailure& e) {
    ending.failure = e.what();
    ending.thread_start_failed = true;
  } catch (const std::exception& e) {
    ending.failure = e.what();
  } catch (...) {
    ending.failure = "unknown exception";
  }
  return ending;
}

void Operation::cancel() {
  asio::post(strand_, [self = shared_from_this()] {
    if (!self->ended_) self->signal_.emit(asio::cancellation_type::terminal);
  });
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace vorn::runtime
