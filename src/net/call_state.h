// Inside the network layer only: what a unary call (unary_call.cc) and a
// server-streaming call (stream_call.cc) share. Each is a state over the base
// CallState<State>, which holds the gRPC call, its reads and its status, and
// the wait of the code that awaits it.
//
// A call runs on the layer's completion queue (see channel_core.h). At most
// one operation of each kind is outstanding at a time (the request's write,
// the reply head's read, a message read, the status), each a tag of the call
// that keeps the call alive until it has completed. Completions run on the
// queue's thread: they record what arrived, start the next read of a unary
// call, and post to the call's strand. What is marked as the strand's is
// touched on that strand only.
//
// The status is asked for when the call starts; gRPC gives it once every
// message has been read (or the call was cancelled). It is posted once no read
// is outstanding any more, so it reaches the strand after the last message.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <grpcpp/client_context.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include "net/channel_core.h"
#include "net/status.h"
#include "runtime/resume.h"
#include "runtime/runtime.h"

namespace vorn::net {

// How a call ended, as gRPC reported it.
struct Final {
  Code code = Code::Ok;
  std::string message;
  std::string details;
  Metadata trailers;
};

// The bytes of a message.
std::string buffer_bytes(const grpc::ByteBuffer& buffer);

// Copies gRPC's metadata into `to`, all but the status details, which go to
// `details` when given.
void copy_metadata(const std::multimap<grpc::string_ref, grpc::string_ref>& from, Metadata& to, std::string* details);

// True when the reply was only trailers (a failure with no head of its own):
// such a reply's head counts as not received.
bool trailers_only(grpc::ClientContext& context);

// The status and trailers of a call whose status operation has completed.
Final final_of(const grpc::Status& status, const grpc::ClientContext& context);

// The failure a call that ended with `final` reports, with the reply head and
// the trailers as its metadata; nothing when it succeeded.
std::optional<Status> failure_of(const Final& final, const Metadata& head);

// The base of a call's state. `State` (UnaryState or StreamState) has
//   add_header(name, value)  keeps a header of the request (calling thread),
//   send_request()           starts the write of the request and the first
//                            reads, the call prepared (calling thread),
//   on_read(bool)            the completion of a message read (queue's thread),
//   deliver(Final)           hands the status to the strand, once no read is
//                            outstanding (queue's thread),
//   kResumesAtOnce           true when the awaiting coroutine is resumed by a
//                            dispatch once it is ready, false for a post.
template <class State>
class CallState : public std::enable_shared_from_this<State> {
 public:
  explicit CallState(runtime::Strand strand) : strand_(std::move(strand)) {}

  // Starts the call on `channel`, on the calling thread: nothing else knows
  // the call yet, and the strand first hears of it from the completions'
  // posts, which come after the start. The status is asked for last.
  void start(std::shared_ptr<grpc::Channel> channel, const std::string& path, const std::string& request,
             const Metadata& request_metadata) {
    State& state = static_cast<State&>(*this);
    channel_ = std::move(channel);
    for (const auto& [name, value] : request_metadata.entries()) state.add_header(name, value);
    // Corked: starting sends nothing, and the headers leave with the request
    // and its end in one write (a unary call's in its own first batch) rather
    // than each on its own: a server then wakes once per call, not three
    // times.
    context_.set_initial_metadata_corked(true);
    grpc::TemplatedGenericStub<grpc::ByteBuffer, grpc::ByteBuffer> stub(channel_);
    stream_ = stub.PrepareCall(&context_, path, &completion_queue());
    grpc::Slice slice(request);
    request_ = grpc::ByteBuffer(&slice, 1);
    stream_->StartCall(nullptr);  // corked: nothing is sent before the write
    state.send_request();
    stream_->Finish(&status_, arm(finish_op_));
  }

  // Resumes the awaiting coroutine once `ready(state)` holds on the strand
  // (`ready` may take what it needs). When the awaiting operation is
  // cancelled: cancels the call, waits for the status, then throws
  // operation_aborted.
  template <class Ready>
  asio::awaitable<void> until(Ready& ready) {
    auto initiate = [this, &ready](auto handler) {
      using Handler = decltype(handler);
      std::shared_ptr<State> self = this->shared_from_this();
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
      if (slot.is_connected()) {
        slot.assign([self](asio::cancellation_type) { asio::post(self->strand_, [self] { self->cancel_call(); }); });
      }
      auto install = [self, held, ready]() mutable {
        self->waiter_ = [self, held, ready]() mutable -> bool {
          if (self->cancel_requested_) {
            if (!self->final_) return false;
            resume(*held, asio::error::operation_aborted, false);
            return true;
          }
          if (!ready(*self)) return false;
          resume(*held, {}, State::kResumesAtOnce);
          return true;
        };
        self->check_waiter();
      };
      // Installed at once when the awaiting coroutine runs on the call's own
      // strand (a unary call shares its operation's); the handler is always
      // resumed through a post, never from inside this initiation.
      if (strand_.running_in_this_thread()) {
        install();
      } else {
        asio::post(strand_, std::move(install));
      }
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(initiate, asio::use_awaitable);
  }

  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }

  // What the awaiting code reads once its wait has ended (nothing changes
  // them after the status was handled).
  const Metadata& head() const { return head_; }
  const std::optional<Final>& final_status() const { return final_; }

  // The failure a finished call reports, or nothing when it succeeded.
  std::optional<Status> failure() const { return failure_of(*final_, head_); }

 protected:
  // One kind of operation of the call: its completion runs `on_completed` on
  // the queue's thread, and the call lives until then.
  struct Operation final : QueueTag {
    explicit Operation(void (State::*on)(bool)) : on_completed(on) {}
    void completed(bool ok) override {
      std::shared_ptr<State> call = std::move(keep);
      ((*call).*on_completed)(ok);
    }
    void (State::*on_completed)(bool);
    std::shared_ptr<State> keep;  // set when started, taken when completed
  };

  // The tag of `op`, about to be started: keeps the call alive meanwhile.
  void* arm(Operation& op) {
    op.keep = this->shared_from_this();
    publish_to_completion_thread();
    return &op;
  }

  // Any thread, with no read outstanding.
  void start_read() {
    read_outstanding_.store(true);
    stream_->Read(&incoming_, arm(read_op_));
  }

  // Resumes the awaiting coroutine through its executor: at once when `at_once`
  // and this thread runs its strand already, else through a post.
  template <class Handler>
  static void resume(std::optional<Handler>& held, std::error_code error, bool at_once) {
    Handler handler = std::move(*held);
    held.reset();
    if (at_once) {
      runtime::resume_at_once(std::move(handler), error);
    } else {
      runtime::resume_with(std::move(handler), error);
    }
  }

  // ---- the queue's thread ----
  void on_finished(bool) {
    finished_ = true;
    post_final_when_ready();
  }

  // Hands the status to the state once it is in and no read is outstanding.
  // A stream's read started by the strand after the status has arrived ends
  // at once without a message, so the status never overtakes one.
  void post_final_when_ready() {
    if (!finished_ || final_posted_ || read_outstanding_.load()) return;
    final_posted_ = true;
    static_cast<State&>(*this).deliver(final_of(status_, context_));
  }

  // ---- the strand ----
  // The waiter is taken out while it runs: a coroutine it resumes at once may
  // wait again and install the next one.
  void check_waiter() {
    if (!waiter_) return;
    std::function<bool()> waiter = std::move(waiter_);
    waiter_ = nullptr;
    if (!waiter() && !waiter_) waiter_ = std::move(waiter);
  }

  void cancel_call() {
    if (!cancel_requested_ && !final_) {
      cancel_requested_ = true;
      context_.TryCancel();
    }
    check_waiter();
  }

  runtime::Strand strand_;
  // The channel the call runs on, kept until the call is gone (a channel the
  // client has since replaced lives on for its calls only).
  std::shared_ptr<grpc::Channel> channel_;
  grpc::ClientContext context_;
  std::unique_ptr<grpc::GenericClientAsyncReaderWriter> stream_;  // before context_ in destruction
  grpc::ByteBuffer request_;
  grpc::ByteBuffer incoming_;  // gRPC's while a read is outstanding
  grpc::Status status_;        // gRPC's until the status operation completes
  Operation read_op_{&State::on_read};
  Operation finish_op_{&CallState::on_finished};
  // Set by whoever starts a read, cleared by its completion.
  std::atomic<bool> read_outstanding_{false};

  // ---- the queue's thread only ----
  bool finished_ = false;
  bool final_posted_ = false;

  // ---- strand only ----
  Metadata head_;
  bool cancel_requested_ = false;
  std::optional<Final> final_;
  std::function<bool()> waiter_;
};

}  // namespace vorn::net
