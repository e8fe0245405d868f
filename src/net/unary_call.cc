// A unary call: one request, the reply's head, its first message and its
// status, handed to the strand at once.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <grpcpp/impl/call.h>
#include <grpcpp/impl/call_op_set.h>

#include "net/call.h"
#include "net/call_state.h"
#include "runtime/inline_start.h"
#include "runtime/runtime.h"

namespace vorn::net {
namespace {

// A unary reply up to this size goes on at once on the queue's thread (its
// decoding and conversion cost a few microseconds); a larger one is handed to
// the runtime's workers, so that one client's large page does not hold back
// the replies of every other client behind it on that one thread.
constexpr std::size_t kInlineReplyLimit = std::size_t{64} * 1024;

// A unary call posts once: its first message and its head are kept on the
// queue's side and handed over with the status, so the strand is woken once
// per call. The start happens on the calling thread, before the call is
// shared.
class UnaryState final : public CallState<UnaryState> {
 public:
  // Once the status is in, the awaiting operation is resumed by a dispatch:
  // it may go on at once on the queue's thread (the status is never in while
  // the wait is being installed, so never inside its initiation).
  static constexpr bool kResumesAtOnce = true;

  using CallState::CallState;

  // The reply's first message, once the wait has ended.
  std::optional<std::string>& first_message() { return first_; }

 private:
  friend class CallState<UnaryState>;

  void add_header(const std::string& name, const std::string& value) { request_headers_.emplace(name, value); }

  // The request, its end and the read of the reply's head and first message,
  // in one operation: it completes once, when the first message (or the end)
  // has arrived. The request's write completes inside it, so the queue's
  // thread is not woken just to hear that it was sent. The status and any
  // further reads are the stream's own operations; the head is marked as
  // asked for here, so they do not ask for it again.
  void send_request() {
    first_exchange_.SendInitialMetadata(&request_headers_, 0);
    if (!first_exchange_.SendMessage(request_).ok()) throw std::logic_error("a byte buffer always serialises");
    first_exchange_.ClientSendClose();
    first_exchange_.RecvInitialMetadata(&context_);
    first_exchange_.RecvMessage(&incoming_);
    read_outstanding_.store(true);
    first_exchange_.set_output_tag(arm(read_op_));
    grpc::internal::Call call(context_.c_call(), channel_.get(), &completion_queue());
    call.PerformOps(&first_exchange_);
  }

  // ---- the queue's thread ----
  // The first message is kept and reads go on until they end (later messages
  // are dropped; a cancelled call's next read ends at once).
  void on_read(bool ok) {
    read_outstanding_.store(false);
    if (ok) {
      if (!queued_first_) queued_first_ = buffer_bytes(incoming_);
      incoming_.Clear();
      return start_read();
    }
    post_final_when_ready();
  }

  // The status is dispatched with the head and the first message: the
  // awaiting operation goes on at once on this thread when its strand is idle
  // (see runtime/inline_start.h), unless its reply is large.
  void deliver(Final final) {
    Metadata head;
    if (!trailers_only(context_)) copy_metadata(context_.GetServerInitialMetadata(), head, nullptr);
    auto handed_over = [self = shared_from_this(), final = std::move(final), head = std::move(head)]() mutable {
      self->head_ = std::move(head);
      self->first_ = std::move(self->queued_first_);
      self->final_ = std::move(final);
      self->check_waiter();
    };
    if (queued_first_ && queued_first_->size() > kInlineReplyLimit) {
      asio::post(strand_, std::move(handed_over));
    } else {
      asio::dispatch(strand_, std::move(handed_over));
    }
  }

  std::multimap<std::string, std::string> request_headers_;
  grpc::internal::CallOpSet<grpc::internal::CallOpSendInitialMetadata, grpc::internal::CallOpSendMessage,
                            grpc::internal::CallOpClientSendClose, grpc::internal::CallOpRecvInitialMetadata,
                            grpc::internal::CallOpRecvMessage<grpc::ByteBuffer>>
      first_exchange_;                       // gRPC's until it completes
  std::optional<std::string> queued_first_;  // the queue's thread's, until the status is posted
  std::optional<std::string> first_;         // the strand's
};

// Plain functions build the results: coroutines here only wait.
base::Result<UnaryReply, Status> unary_result(UnaryState& state) {
  std::optional<Status> failure = state.failure();
  if (!state.first_message()) {
    if (failure) return base::fail(std::move(*failure));
    return base::fail(Status(Code::Internal, "Missing response message."));
  }
  // The first message is decoded before the trailers count: its caller
  // settles which failure wins.
  return UnaryReply{std::move(*state.first_message()), state.head(), state.final_status()->trailers,
                    std::move(failure)};
}

}  // namespace

asio::awaitable<base::Result<UnaryReply, Status>> call_unary(const Channel& channel, std::string path,
                                                             std::string request, Metadata request_metadata) {
  const ChannelCore& core = channel.core();
  if (core.unusable()) {
    base::Result<UnaryReply, Status> refused = base::fail(*core.unusable());
    co_return refused;
  }
  // The call shares the strand of the operation awaiting it when that is one
  // of the runtime's: the wait is then installed, and the operation resumed,
  // without waking another worker.
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  const runtime::Strand* own = executor.target<runtime::Strand>();
  runtime::Strand strand = own != nullptr ? *own : runtime::make_strand();
  // A channel that is not connected may resolve its target's name, connect
  // and set up TLS as the call starts: never on the thread that made the
  // call, and on the set-up thread when that parses the trust roots.
  auto state = std::make_shared<UnaryState>(strand);
  auto start = [&] { state->start(core.for_call(), path, request, request_metadata); };
  if (must_start_elsewhere(core)) {
    co_await start_setting_up(core, start);
  } else {
    start();
  }
  auto finished = [](UnaryState& s) { return s.final_status().has_value(); };
  co_await state->until(finished);
  base::Result<UnaryReply, Status> result = unary_result(*state);
  if (!result.ok()) core.forget_if_failed(state->channel());
  co_return result;
}

}  // namespace vorn::net
