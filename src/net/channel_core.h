// Inside the network layer only: the gRPC channel behind a Channel, how a
// call gets it, the waits on its connectivity state, and the completion queue
// every call and wait of this layer runs on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <grpcpp/channel.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include "net/endpoint.h"
#include "net/status.h"

namespace vorn::net {

// An operation started on the completion queue: the queue's thread calls
// `completed` once the operation has ended (`ok` as gRPC reports it).
class QueueTag {
 public:
  virtual void completed(bool ok) = 0;

 protected:
  ~QueueTag() = default;
};

// The layer's one completion queue, drained by one thread of this layer that
// runs each tag's completion in turn; completions only record what arrived,
// start the next read and post to a strand, so none of them waits. Made once,
// once gRPC's own threads run, and never destroyed. Starts nothing (it runs in
// initiations that must not throw): the queue's thread was started by
// Channel::open before any channel existed.
//
// One thread that polls its own queue is the cheapest road gRPC offers: a
// reply wakes that thread alone, where the callback API wakes one of several
// threads that share the polling and hand it on to one another.
grpc::CompletionQueue& completion_queue();

// Called after everything a tag's completion will read has been written, just
// before the operation is started: the queue's thread then sees those writes
// through an ordering that ThreadSanitizer also sees (gRPC's own hand-over is
// in uninstrumented code). Costs one atomic increment.
void publish_to_completion_thread();

class ChannelCore {
 public:
  // For an endpoint without a scheme: no connection can be made, and every
  // call fails with `unusable`.
  ChannelCore(Endpoint endpoint, Status unusable);
  // Makes the first gRPC channel (lazy: nothing connects yet).
  // `set_up_parses_roots`: the credentials carry their own trust roots, which
  // gRPC parses again for every channel it sets up.
  ChannelCore(Endpoint endpoint, std::string target, std::shared_ptr<grpc::ChannelCredentials> credentials,
              const grpc::ChannelArguments& arguments, bool set_up_parses_roots);

  const Endpoint& endpoint() const { return endpoint_; }
  const std::optional<Status>& unusable() const { return unusable_; }

  // True when setting up a connection parses the trust roots (20 to 35 ms of
  // CPU for the whole bundle): such a set-up runs on the runtime's set-up
  // thread (runtime::run_on_set_up_thread), not on its workers.
  bool set_up_parses_roots() const { return set_up_parses_roots_; }

  // The gRPC channel as it is now (null when unusable); made afresh when the
  // last one was given up after a failed connection (forget_if_failed).
  std::shared_ptr<grpc::Channel> current() const;

  // True when the gRPC channel is connected: a call started on it neither
  // resolves a name, nor connects, nor sets up TLS on the calling thread.
  bool connected() const;

  // The gRPC channel a new call goes on. After a failed connection, gRPC's
  // pick-first keeps a channel in TRANSIENT_FAILURE, failing its calls at once
  // until a backed-off retry connects, and reports no change while those
  // retries are refused. A channel found in that state is therefore replaced
  // by a fresh one (same target, credentials and arguments) whose first call
  // makes a new attempt at once: the call fails at once with the transport's
  // status when it is refused, and goes through when the server is back. The
  // replaced channel lives on only through the calls still running on it, so
  // a client keeps one connection. Never blocks and never waits.
  std::shared_ptr<grpc::Channel> for_call() const;

  // After a call on `used` failed: when `used` is still the client's channel
  // and its connection attempt failed (TRANSIENT_FAILURE), it is given up, so
  // that an idle client makes no connection attempts (gRPC would retry it in
  // the background for as long as it lives); the next call makes a fresh one.
  void forget_if_failed(const std::shared_ptr<grpc::Channel>& used) const;

 private:
  Endpoint endpoint_;
  std::optional<Status> unusable_;
  std::string target_;
  std::shared_ptr<grpc::ChannelCredentials> credentials_;
  grpc::ChannelArguments arguments_;
  bool set_up_parses_roots_ = false;

  mutable std::mutex mutex_;
  mutable std::shared_ptr<grpc::Channel> channel_;  // guarded by mutex_; null once given up

  std::shared_ptr<grpc::Channel> make_channel() const;
};

// True when a call about to start on `core` must not start where it is:
// the channel is not connected (starting may resolve the target's name,
// connect and set up TLS), and either the call runs on the thread that made
// it or that set-up parses the trust roots. Such a start goes through
// start_setting_up.
bool must_start_elsewhere(const ChannelCore& core);

// Runs `start`, the start of a call on a channel of `core` that is not
// connected, which may resolve the target's name, connect and set up TLS:
// on the runtime's set-up thread when that parses the trust roots
// (ChannelCore::set_up_parses_roots), on its workers otherwise; never on the
// thread that made the call. The awaiting operation goes on on a worker. A
// set-up still queued when its call is cancelled is skipped.
asio::awaitable<void> start_setting_up(const ChannelCore& core, std::function<void()> start);

// Waits until the channel leaves `last` or `limit` passes; true when the
// state changed. Cancellable; never blocks a runtime worker.
asio::awaitable<bool> await_state_change(std::shared_ptr<grpc::Channel> channel, grpc_connectivity_state last,
                                         std::chrono::milliseconds limit);

}  // namespace vorn::net
