#include "net/call.h"

#include "base/utf8.h"

#include <deque>
#include <functional>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <grpcpp/client_context.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/client_callback.h>

#include "net/channel_core.h"
#include "runtime/resume.h"
#include "runtime/runtime.h"

namespace vorn::net {
namespace {

// The status details travel in this trailer; read by its exact name (gRPC's
// own accessor also matches any shorter name it begins with) and never shown
// among the metadata.
constexpr std::string_view kDetailsKey = "grpc-status-details-bin";
// Messages of a stream read ahead of its consumer before reading pauses.
constexpr std::size_t kStreamBacklog = 64;
// gRPC's own refusal of a reply over the 4 MiB limit reads
// "Received message larger than max (<size> vs. 4194304)".
constexpr std::string_view kLocalSizeFailure = "Received message larger than max (";
constexpr std::string_view kLocalSizeLimit = " vs. 4194304)";

std::string buffer_bytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  for (const auto& slice : slices) {
    out.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  }
  return out;
}

std::string text_of(grpc::string_ref ref) { return std::string(ref.data(), ref.size()); }

void copy_metadata(const std::multimap<grpc::string_ref, grpc::string_ref>& from, Metadata& to, std::string* details) {
  for (const auto& [name, value] : from) {
    if (std::string_view(name.data(), name.size()) == kDetailsKey) {
      if (details) *details = text_of(value);
      continue;
    }
    to.append(text_of(name), text_of(value));
  }
}

struct Final {
  Code code = Code::Ok;
  std::string message;
  std::string details;
  Metadata trailers;
};

}  // namespace

// One call. gRPC's callbacks run on gRPC's threads (some inline in StartCall,
// StartRead or TryCancel): they only copy what they got and post it to the
// call's strand. Everything below the marked line is touched on that strand
// only. The call keeps itself alive until OnDone has been handled there.
//
// A unary call posts once, at OnDone: its head and its first message are kept
// on gRPC's side (each in the reaction of its own kind: reads follow one
// another, and OnDone comes after every other reaction) and handed over with
// the final status, so the strand is woken once per call rather than four
// times. The start happens on the calling thread, before the call is shared.
class CallState final : public grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>,
                        public std::enable_shared_from_this<CallState> {
 public:
  CallState(bool streaming, runtime::Strand strand) : streaming_(streaming), strand_(std::move(strand)) {}

  // Starts the call on `channel`, on the calling thread: nothing else knows
  // the call yet, and the strand first hears of it from the callbacks' posts,
  // which come after the start.
  void start(std::shared_ptr<grpc::Channel> channel, const std::string& path, const std::string& request,
             const Metadata& request_metadata) {
    self_ = shared_from_this();
    channel_ = std::move(channel);
    for (const auto& [name, value] : request_metadata.entries()) {
      context_.AddMetadata(name, value);
    }
    // The headers leave with the request and its end, in one write, rather
    // than each on its own: a server then wakes once per call, not three times.
    context_.set_initial_metadata_corked(true);
    grpc::TemplatedGenericStub<grpc::ByteBuffer, grpc::ByteBuffer> stub(channel_);
    stub.PrepareBidiStreamingCall(&context_, path, grpc::StubOptions(), this);
    grpc::Slice slice(request);
    request_ = grpc::ByteBuffer(&slice, 1);
    // Held until no further read will be started: OnDone waits for it, so
    // it never comes between a read's end and the next read's start.
    AddHold();
    StartWriteLast(&request_, grpc::WriteOptions());
    StartRead(&incoming_);
    StartCall();
  }

  // Resumes the awaiting coroutine once `ready(*this)` holds on the strand
  // (`ready` may take what it needs). When the awaiting operation is
  // cancelled: cancels the call, waits for OnDone, then throws
  // operation_aborted.
  template <class Ready>
  asio::awaitable<void> until(Ready& ready) {
    auto initiate = [this, &ready](auto handler) {
      using Handler = decltype(handler);
      auto self = shared_from_this();
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
      if (slot.is_connected()) {
        slot.assign([self](asio::cancellation_type) { asio::post(self->strand_, [self] { self->cancel_call(); }); });
      }
      auto install = [self, held, ready]() mutable {
        self->waiter_ = [self, held, ready]() mutable -> bool {
          if (self->cancel_requested_) {
            if (!self->final_) return false;
            resume(*held, asio::error::operation_aborted);
            return true;
          }
          if (!ready(*self)) return false;
          resume(*held, {});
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

  // Any thread: nobody reads the reply any more.
  void abandon() {
    asio::post(strand_, [self = shared_from_this()] { self->cancel_call(); });
  }

  // gRPC's callbacks.
  void OnReadInitialMetadataDone(bool ok) override {
    if (!streaming_) {
      unary_.head_ok = ok;
      return;
    }
    Metadata head;
    if (ok) copy_metadata(context_.GetServerInitialMetadata(), head, nullptr);
    asio::post(strand_, [self = shared_from_this(), head = std::move(head), ok]() mutable {
      self->head_ = std::move(head);
      self->head_arrived_ = true;
      self->head_ok_ = ok;
      self->check_waiter();
    });
  }

  void OnReadDone(bool ok) override {
    if (!streaming_) return on_unary_read(ok);
    if (!ok) {
      asio::post(strand_, [self = shared_from_this()] { self->on_reads_finished(); });
      return;
    }
    std::string bytes = buffer_bytes(incoming_);
    incoming_.Clear();
    asio::post(strand_,
               [self = shared_from_this(), bytes = std::move(bytes)]() mutable { self->on_message(std::move(bytes)); });
  }

  void OnDone(const grpc::Status& status) override {
    Final final;
    final.code = code_from_number(static_cast<int>(status.error_code()));
    final.message = base::utf8_lossy(status.error_message());
    copy_metadata(context_.GetServerTrailingMetadata(), final.trailers, &final.details);
    if (!streaming_) {
      if (unary_.head_ok) copy_metadata(context_.GetServerInitialMetadata(), unary_.head, nullptr);
    }
    asio::post(strand_, [self = shared_from_this(), final = std::move(final)]() mutable {
      if (!self->streaming_) self->take_unary_reads();
      self->final_ = std::move(final);
      self->check_waiter();
      self->self_.reset();
    });
  }

  // What the awaiting code reads once its wait has ended (nothing changes
  // them after OnDone was handled).
  const Metadata& head() const { return head_; }
  bool head_arrived() const { return head_arrived_; }
  bool head_ok() const { return head_ok_; }
  const std::optional<Final>& final_status() const { return final_; }
  std::optional<std::string>& first_message() { return first_; }
  std::deque<std::string>& messages() { return messages_; }

  // Strand only: takes the oldest message, reading on if reading had paused.
  std::string pop() {
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    if (paused_ && !cancel_requested_ && !hold_released_) {
      paused_ = false;
      StartRead(&incoming_);
    }
    return message;
  }

  // The failure a finished call reports, or nothing when it succeeded.
  std::optional<Status> failure() const {
    const Final& f = *final_;
    if (f.code == Code::Ok) return std::nullopt;
    Code code = f.code;
    // gRPC's own refusal of an oversized reply; a server's ResourceExhausted passes as it is.
    if (code == Code::ResourceExhausted && f.message.starts_with(kLocalSizeFailure) &&
        f.message.ends_with(kLocalSizeLimit)) {
      code = Code::OutOfRange;
    }
    Metadata metadata = head_;
    metadata.merge(f.trailers);
    return Status(code, f.message)
        .with_details(std::vector<std::uint8_t>(f.details.begin(), f.details.end()))
        .with_metadata(std::move(metadata));
  }

 private:
  template <class Handler>
  static void resume(std::optional<Handler>& held, std::error_code error) {
    Handler handler = std::move(*held);
    held.reset();
    runtime::resume_with(std::move(handler), error);
  }

  // gRPC's side of a unary call: keeps the first message and reads on until
  // the reads end, then gives up the hold (nothing pauses a unary call's reads,
  // and a cancelled call's next read ends at once).
  void on_unary_read(bool ok) {
    if (!ok) {
      RemoveHold();
      return;
    }
    if (!unary_.first) unary_.first = buffer_bytes(incoming_);  // later messages are dropped
    incoming_.Clear();
    StartRead(&incoming_);
  }

  // Strand, once OnDone has run: what gRPC's side of a unary call kept.
  void take_unary_reads() {
    head_ = std::move(unary_.head);
    head_arrived_ = true;
    head_ok_ = unary_.head_ok;
    first_ = std::move(unary_.first);
    reads_finished_ = true;
    hold_released_ = true;
  }

  void check_waiter() {
    if (waiter_ && waiter_()) waiter_ = nullptr;
  }

  void on_message(std::string bytes) {
    if (!streaming_) {
      if (!first_) first_ = std::move(bytes);  // later messages are dropped
    } else {
      messages_.push_back(std::move(bytes));
    }
    if (cancel_requested_) {
      release_hold();
    } else if (streaming_ && messages_.size() >= kStreamBacklog) {
      paused_ = true;
    } else {
      StartRead(&incoming_);
    }
    check_waiter();
  }

  void on_reads_finished() {
    reads_finished_ = true;
    release_hold();
    check_waiter();
  }

  void cancel_call() {
    if (!cancel_requested_ && !final_) {
      cancel_requested_ = true;
      context_.TryCancel();
      if (paused_) release_hold();  // no read is outstanding to end
    }
    check_waiter();
  }

  void release_hold() {
    if (!hold_released_) {
      hold_released_ = true;
      RemoveHold();
    }
  }

  const bool streaming_;
  runtime::Strand strand_;
  // The channel the call runs on, kept until the call is gone (a channel the
  // client has since replaced lives on for its calls only).
  std::shared_ptr<grpc::Channel> channel_;
  grpc::ClientContext context_;
  grpc::ByteBuffer request_;
  grpc::ByteBuffer incoming_;  // gRPC's while a read is outstanding
  // A unary call's reactions only, until OnDone has posted.
  struct {
    bool head_ok = false;
    Metadata head;
    std::optional<std::string> first;
  } unary_;

  // ---- strand only ----
  std::shared_ptr<CallState> self_;
  Metadata head_;
  bool head_arrived_ = false;
  bool head_ok_ = false;
  std::optional<std::string> first_;
  std::deque<std::string> messages_;
  bool paused_ = false;
  bool reads_finished_ = false;
  bool hold_released_ = false;
  bool cancel_requested_ = false;
  std::optional<Final> final_;
  std::function<bool()> waiter_;
};

// Plain functions build the results: coroutines here only wait.
base::Result<UnaryReply, Status> unary_result(CallState& state) {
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

base::Result<std::optional<std::string>, Status> stream_item(CallState& state, std::optional<std::string>& taken) {
  if (taken) return std::optional<std::string>(std::move(*taken));
  if (auto failure = state.failure()) return base::fail(std::move(*failure));
  return std::optional<std::string>();
}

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
  auto state = std::make_shared<CallState>(false, strand);
  state->start(core.for_call(), path, request, request_metadata);
  auto finished = [](CallState& s) { return s.final_status().has_value(); };
  co_await state->until(finished);
  base::Result<UnaryReply, Status> result = unary_result(*state);
  co_return result;
}

ReplyStream::ReplyStream(std::shared_ptr<CallState> state) : state_(std::move(state)), head_(state_->head()) {}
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
  auto arrived = [taken](CallState& s) {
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

base::Result<ReplyStream, Status> open_result(std::shared_ptr<CallState> state) {
  // A call that failed before its head, with nothing to read, fails here.
  if (!(state->head_arrived() && state->head_ok()) && state->messages().empty()) {
    if (auto failure = state->failure()) return base::fail(std::move(*failure));
  }
  return ReplyStream(std::move(state));
}

asio::awaitable<base::Result<ReplyStream, Status>> call_streaming(const Channel& channel, std::string path,
                                                                  std::string request, Metadata request_metadata) {
  const ChannelCore& core = channel.core();
  if (core.unusable()) {
    base::Result<ReplyStream, Status> refused = base::fail(*core.unusable());
    co_return refused;
  }
  auto state = std::make_shared<CallState>(true, runtime::make_strand());
  state->start(core.for_call(), path, request, request_metadata);
  auto opened = [](CallState& s) { return (s.head_arrived() && s.head_ok()) || s.final_status().has_value(); };
  co_await state->until(opened);
  base::Result<ReplyStream, Status> result = open_result(std::move(state));
  co_return result;
}

}  // namespace vorn::net
