/*
 * Turns the exception that ended an operation's coroutine into an Ending record, fires an
 * operation's cancellation on its strand, and sleeps on a timer.
 */
#include "runtime/operation.h"

#include <new>
#include <system_error>

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "runtime/thread_group.h"

namespace vorn::runtime {

bool is_cancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    // The stored exception is rethrown so its type can be matched; only a std::system_error
    // carrying operation_aborted counts as a cancellation.
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

Ending Ending::from(const std::exception_ptr& error) noexcept {
  Ending ending;
  if (!error) return ending;
  try {
    // The outer try catches a failure while copying what() into `failure`, which keeps this
    // function noexcept.
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      ending.out_of_memory = true;
      // An empty text, so that failure and out_of_memory are set together without allocating.
      ending.failure.emplace();
    } catch (const std::system_error& e) {
      if (e.code() == asio::error::operation_aborted) ending.cancelled = true;
      else ending.failure = e.what();
    } catch (const ThreadStartFailure& e) {
      ending.thread_start_failed = true;
      ending.failure = e.what();
    } catch (const std::exception& e) {
      ending.failure = e.what();
    } catch (...) {
      ending.failure = "unknown exception";
    }
  } catch (...) {
    // Copying the exception's text failed: out of memory as well. An empty
    // text allocates nothing.
    ending = Ending();
    ending.out_of_memory = true;
    ending.failure.emplace();
  }
  return ending;
}

void Operation::cancel() {
  // The emit runs on the strand, where signal_ lives. The captured pointer keeps the operation
  // alive until then, and ended_ skips an operation that has already completed.
  asio::post(strand_, [self = shared_from_this()] {
    if (!self->ended_) self->signal_.emit(asio::cancellation_type::terminal);
  });
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace vorn::runtime
