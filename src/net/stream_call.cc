// A server-streaming call: the reply head on its own, then each message
// posted to the strand as it arrives, read ahead of its consumer up to a
// backlog.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/post.hpp>

#include "net/call.h"
#include "net/call_state.h"
#include "runtime/inline_start.h"
#include "runtime/runtime.h"

namespace vorn::net {
namespace {

// Messages of a stream read ahead of its consumer before reading pauses.
constexpr std::size_t kStreamBacklog = 64;

}  // namespace

class StreamState final : public CallState<StreamState> {
 public:
  // The awaiting coroutine is resumed through a post.
  static constexpr bool kResumesAtOnce = false;

  using CallState::CallState;

  // Any thread: nobody reads the reply any more.
  void abandon() {
    asio::post(strand_, [self = shared_from_this()] { self->cancel_call(); });
  }

  // What the awaiting code reads once its wait has ended.
  bool head_arrived() const { return head_arrived_; }
  bool head_ok() const { return head_ok_; }
  const std::deque<std::string>& messages() const { return messages_; }

  // Strand only: takes the oldest message, reading on if reading had paused.
  std::string pop() {
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    if (paused_ && !cancel_requested_ && !reads_finished_) {
      paused_ = false;
      start_read();
    }
    return message;
  }

 private:
  friend class CallState<StreamState>;

  void add_header(const std::string& name, const std::string& value) { context_.AddMetadata(name, value); }

  // The head is read on its own, so that the stream opens before its first
  // message.
  void send_request() {
    stream_->WriteLast(request_, grpc::WriteOptions(), arm(write_op_));
    stream_->ReadInitialMetadata(arm(head_op_));
  }

  // ---- the queue's thread ----
  void on_written(bool) {}  // a failed write shows in the status

  void on_head(bool ok) {
    ok = ok && !trailers_only(context_);
    Metadata head;
    if (ok) copy_metadata(context_.GetServerInitialMetadata(), head, nullptr);
    asio::post(strand_, [self = shared_from_this(), head = std::move(head), ok]() mutable {
      self->head_ = std::move(head);
      self->head_arrived_ = true;
      self->head_ok_ = ok;
      self->check_waiter();
    });
    start_read();
  }

  void on_read(bool ok) {
    read_outstanding_.store(false);
    if (ok) {
      std::string bytes = buffer_bytes(incoming_);
      incoming_.Clear();
      asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        self->on_message(std::move(bytes));
      });
    } else {
      asio::post(strand_, [self = shared_from_this()] { self->on_reads_finished(); });
    }
    post_final_when_ready();
  }

  void deliver(Final final) {
    asio::post(strand_, [self = shared_from_this(), final = std::move(final)]() mutable {
      self->final_ = std::move(final);
      self->check_waiter();
    });
  }

  // ---- the strand ----
  void on_message(std::string bytes) {
    messages_.push_back(std::move(bytes));
    if (cancel_requested_) {
      // no further read: the status follows the cancellation
    } else if (messages_.size() >= kStreamBacklog) {
      paused_ = true;
    } else {
      start_read();
    }
    check_waiter();
  }

  void on_reads_finished() {
    reads_finished_ = true;
    check_waiter();
  }

  Operation write_op_{&StreamState::on_written};
  Operation head_op_{&StreamState::on_head};

  // ---- strand only ----
  bool head_arrived_ = false;
  bool head_ok_ = false;
  std::deque<std::string> messages_;
  bool paused_ = false;
  bool reads_finished_ = false;
};

namespace {

base::Result<std::optional<std::string>, Status> stream_item(StreamState& state, std::optional<std::string>& taken) {
  if (taken) return std::optional<std::string>(std::move(*taken));
  if (auto failure = state.failure()) return base::fail(std::move(*failure));
  return std::optional<std::string>();
}

base::Result<ReplyStream, Status> open_result(std::shared_ptr<StreamState> state) {
  // A call that failed before its head, with nothing to read, fails here.
  if (!(state->head_arrived() && state->head_ok()) && state->messages().empty()) {
    if (auto failure = state->failure()) return base::fail(std::move(*failure));
  }
  return ReplyStream(std::move(state));
}

}  // namespace

ReplyStream::ReplyStream(std::shared_ptr<StreamState> state) : state_(std::move(state)), head_(state_->head()) {}
ReplyStream::ReplyStream(ReplyStream&&) noexcept = default;
ReplyStream& ReplyStream::operator=(ReplyStream&& other) noexcept {
  if (this != &other) {
    if (state_) state_->abandon();
    state_ = std::move(other.state_);
    head_ = std::move(other.head_);
  }
  return *this;
}
ReplyStream::~ReplyStream() {
  if (state_) state_->abandon();
}

asio::awaitable<base::Result<std::optional<std::string>, Status>> ReplyStream::next() {
  auto taken = std::make_shared<std::optional<std::string>>();
  auto arrived = [taken](StreamState& s) {
    if (!s.messages().empty()) {
      *taken = s.pop();
      return true;
    }
    return s.final_status().has_value();
  };
  co_await state_->until(arrived);
  base::Result<std::optional<std::string>, Status> result = stream_item(*state_, *taken);
  co_return result;
}

asio::awaitable<base::Result<ReplyStream, Status>> call_streaming(const Channel& channel, std::string path,
                                                                  std::string request, Metadata request_metadata) {
  const ChannelCore& core = channel.core();
  if (core.unusable()) {
    base::Result<ReplyStream, Status> refused = base::fail(*core.unusable());
    co_return refused;
  }
  // As a unary call's start (see call_unary).
  auto state = std::make_shared<StreamState>(runtime::make_strand());
  auto start = [&] { state->start(core.for_call(), path, request, request_metadata); };
  if (must_start_elsewhere(core)) {
    co_await start_setting_up(core, start);
  } else {
    start();
  }
  auto opened = [](StreamState& s) { return (s.head_arrived() && s.head_ok()) || s.final_status().has_value(); };
  co_await state->until(opened);
  std::shared_ptr<grpc::Channel> used = state->channel();
  base::Result<ReplyStream, Status> result = open_result(std::move(state));
  if (!result.ok()) core.forget_if_failed(used);
  co_return result;
}

}  // namespace vorn::net
