// The executor under every operation's strand: the I/O context's, except that
// on a thread that allows it, a dispatch to an idle strand runs at once on
// that thread instead of waking a worker to run it.
//
// Two threads allow it. The thread that starts an operation (InlineStart):
// the operation runs until its first wait, which
// is usually its network call, so the request leaves without a hand-over to a
// worker. And the network layer's completion thread, for the one dispatch it
// makes, a call's status: the awaiting operation goes on at once there (its
// reply's conversion included) rather than on a worker woken for it. Posts
// (asio::post, never-blocking execution) always go to the I/O context, as do
// dispatches from every other thread.
#pragma once

#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/execution.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>

#include "runtime/thread_flags.h"

namespace vorn::runtime {

// Lets the current thread run strand dispatches at once for the rest of its
// life (the network layer's completion thread).
inline void allow_inline_strands() { detail::inline_strands_allowed() = true; }

// True while the current thread runs strand dispatches at once: the start of
// an operation, or the network layer's completion thread.
inline bool running_inline() { return detail::inline_strands_allowed(); }

// Where the awaiting operation goes on: on the runtime's workers when it is
// running inline (running_inline()), at once where it is otherwise. Awaited
// only where a connection may be set up (name resolution, connection, TLS):
// by a unary or streaming call on a channel that is not connected, and by
// net::Channel::connect. So the thread that started the call (an event
// loop's, holding its interpreter's lock) and the network layer's one
// completion thread (every client's replies) never wait for a connection.
// Work that grows with the input or the reply is kept off those two threads
// elsewhere: the bridge starts a call with large arguments on the workers
// (python/binding/bridge.h), and a large unary reply is posted to them
// rather than dispatched (net/unary_call.cc).
asio::awaitable<void> continue_on_workers();

// While it lives, the current thread runs strand dispatches at once: around
// the start of an operation.
class InlineStart {
 public:
  InlineStart() : previous_(std::exchange(detail::inline_strands_allowed(), true)) {}
  ~InlineStart() { detail::inline_strands_allowed() = previous_; }
  InlineStart(const InlineStart&) = delete;
  InlineStart& operator=(const InlineStart&) = delete;

 private:
  bool previous_;
};

template <class Inner>
class InlineCapableExecutor {
 public:
  explicit InlineCapableExecutor(const Inner& inner) noexcept : inner_(inner) {}

  template <class F>
  void execute(F&& f) const {
    if (detail::inline_strands_allowed() &&
        asio::query(inner_, asio::execution::blocking) != asio::execution::blocking.never) {
      std::decay_t<F> function(std::forward<F>(f));
      function();
      return;
    }
    asio::execution::execute(inner_, std::forward<F>(f));
  }

  template <class Property>
    requires asio::can_query<const Inner&, Property>::value
  decltype(auto) query(const Property& property) const noexcept(asio::is_nothrow_query<const Inner&, Property>::value) {
    return asio::query(inner_, property);
  }

  template <class Property>
    requires asio::can_require<const Inner&, Property>::value
  auto require(const Property& property) const {
    using Required = std::decay_t<decltype(asio::require(std::declval<const Inner&>(), property))>;
    return InlineCapableExecutor<Required>(asio::require(inner_, property));
  }

  template <class Property>
    requires asio::can_prefer<const Inner&, Property>::value
  auto prefer(const Property& property) const {
    using Preferred = std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), property))>;
    return InlineCapableExecutor<Preferred>(asio::prefer(inner_, property));
  }

  friend bool operator==(const InlineCapableExecutor& a, const InlineCapableExecutor& b) noexcept {
    return a.inner_ == b.inner_;
  }
  friend bool operator!=(const InlineCapableExecutor& a, const InlineCapableExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
};

}  // namespace vorn::runtime
