// Resuming a waiting coroutine's completion handler from any thread.
#pragma once

#include <system_error>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>

namespace vorn::runtime {

// Posts `handler` to its own executor and calls it there with `error`, its
// cancellation slot cleared first so that a later cancellation finds nothing
// to cancel.
template <class Handler>
void resume_with(Handler handler, std::error_code error) {
  auto executor = asio::get_associated_executor(handler);
  asio::post(executor, [h = std::move(handler), error]() mutable {
    auto slot = asio::get_associated_cancellation_slot(h);
    if (slot.is_connected()) slot.clear();
    std::move(h)(error);
  });
}

// The same through a dispatch: runs `handler` at once when the calling thread
// already runs its executor (its strand), else as resume_with. Never from
// inside the initiation of the wait the handler ends.
template <class Handler>
void resume_at_once(Handler handler, std::error_code error) {
  auto executor = asio::get_associated_executor(handler);
  asio::dispatch(executor, [h = std::move(handler), error]() mutable {
    auto slot = asio::get_associated_cancellation_slot(h);
    if (slot.is_connected()) slot.clear();
    std::move(h)(error);
  });
}

}  // namespace vorn::runtime
