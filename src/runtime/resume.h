// Resuming a waiting coroutine's completion handler from any thread.
#pragma once

#include <tuple>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>

namespace vorn::runtime {

namespace detail {
// Calls `handler` with `args`, its cancellation slot cleared first so that a
// later cancellation finds nothing to cancel.
template <class Handler, class... Args>
auto slot_cleared_call(Handler handler, Args... args) {
  return [h = std::move(handler), arguments = std::make_tuple(std::move(args)...)]() mutable {
    auto slot = asio::get_associated_cancellation_slot(h);
    if (slot.is_connected()) slot.clear();
    std::apply([&h](auto&... a) { std::move(h)(std::move(a)...); }, arguments);
  };
}
}  // namespace detail

// Posts `handler` to its own executor and calls it there with `args` (an
// error code first), its cancellation slot cleared first.
template <class Handler, class... Args>
void resume_with(Handler handler, Args... args) {
  auto executor = asio::get_associated_executor(handler);
  asio::post(executor, detail::slot_cleared_call(std::move(handler), std::move(args)...));
}

// The same through a dispatch: runs `handler` at once when the calling thread
// already runs its executor (its strand), else as resume_with. Never from
// inside the initiation of the wait the handler ends.
template <class Handler, class... Args>
void resume_at_once(Handler handler, Args... args) {
  auto executor = asio::get_associated_executor(handler);
  asio::dispatch(executor, detail::slot_cleared_call(std::move(handler), std::move(args)...));
}

}  // namespace vorn::runtime
