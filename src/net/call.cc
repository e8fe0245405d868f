#include "net/call.h"

#include "base/utf8.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <grpcpp/client_context.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/impl/call.h>
#include <grpcpp/impl/call_op_set.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/client_callback.h>

#include "net/channel_core.h"
#include "runtime/inline_start.h"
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
// A unary reply up to this size goes on at once on the queue's thread (its
// decoding and conversion cost a few microseconds); a larger one is handed to
// the runtime's workers, so that one client's large page does not hold back
// the replies of every other client behind it on that one thread.
constexpr std::size_t kInlineReplyLimit = 64 * 1024;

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

// True when the reply was only trailers (a failure with no head of its own):
// such a reply's head counts as not received. Asked of gRPC as its callback
// API asks it, through the reactor base class that holds the test.
bool trailers_only(grpc::ClientContext& context) {
  struct Probe final : grpc::internal::ClientReactor {
    void OnDone(const grpc::Status&) override {}
  };
  static const Probe probe;
  return probe.InternalTrailersOnly(context.c_call());
}

struct Final {
  Code code = Code::Ok;
  std::string message;
  std::string details;
  Metadata trailers;
};

}  // namespace

// One call, run on the layer's completion queue (see channel_core.h). At
// most one operation of each kind is outstanding at a time (the request's
// write, the reply head's read, a message read, the status), each a tag of
// the call that keeps the call alive until it has completed. Completions run
// on the queue's thread: they record what arrived, start the next read of a
// unary call, and post to the call's strand. Everything below the marked line
// is touched on that strand only.
//
// The status is asked for when the call starts; gRPC gives it once every
// message has been read (or the call was cancelled). It is posted once no read
// is outstanding any more, so it reaches the strand after the last message.
//
// A unary call posts once: its first message and its head are kept on the
// queue's side and handed over with the status, so the strand is woken once
// per call. The start happens on the calling thread, before the call is
// shared.
class CallState final : public std::enable_shared_from_this<CallState> {
 public:
  CallState(bool streaming, runtime::Strand strand) : streaming_(streaming), strand_(std::move(strand)) {}

  // Starts the call on `channel`, on the calling thread: nothing else knows
  // the call yet, and the strand first hears of it from the completions'
  // posts, which come after the start.
  void start(std::shared_ptr<grpc::Channel> channel, const std::string& path, const std::string& request,
             const Metadata& request_metadata) {
    channel_ = std::move(channel);
    for (const auto& [name, value] : request_metadata.entries()) {
      if (streaming_) {
        context_.AddMetadata(name, value);
      } else {
        request_headers_.emplace(name, value);
      }
    }
    // Corked: starting sends nothing, and the headers leave with the request
    // and its end in one write (a unary call's in its own first batch, below),
    // rather than each on its own: a server then wakes once per call, not
    // three times.
    context_.set_initial_metadata_corked(true);
    grpc::TemplatedGenericStub<grpc::ByteBuffer, grpc::ByteBuffer> stub(channel_);
    stream_ = stub.PrepareCall(&context_, path, &completion_queue());
    grpc::Slice slice(request);
    request_ = grpc::ByteBuffer(&slice, 1);
    stream_->StartCall(nullptr);  // corked: nothing is sent before the write
    if (streaming_) {
      // A stream's head is read on its own, so that the stream opens before
      // its first message.
      stream_->WriteLast(request_, grpc::WriteOptions(), arm(write_op_));
      stream_->ReadInitialMetadata(arm(head_op_));
    } else {
      send_with_first_read();
    }
    stream_->Finish(&status_, arm(finish_op_));
  }

  // Resumes the awaiting coroutine once `ready(*this)` holds on the strand
  // (`ready` may take what it needs). When the awaiting operation is
  // cancelled: cancels the call, waits for the status, then throws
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
            resume(*held, asio::error::operation_aborted, false);
            return true;
          }
          if (!ready(*self)) return false;
          resume(*held, {}, self->resume_at_once_);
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

  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }

  // What the awaiting code reads once its wait has ended (nothing changes
  // them after the status was handled).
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
    if (paused_ && !cancel_requested_ && !reads_finished_) {
      paused_ = false;
      start_read();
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
  // One kind of operation of the call: its completion runs `on_completed` on
  // the queue's thread, and the call lives until then.
  struct Operation final : QueueTag {
    explicit Operation(void (CallState::*on)(bool)) : on_completed(on) {}
    void completed(bool ok) override {
      std::shared_ptr<CallState> call = std::move(keep);
      ((*call).*on_completed)(ok);
    }
    void (CallState::*on_completed)(bool);
    std::shared_ptr<CallState> keep;  // set when started, taken when completed
  };

  // The tag of `op`, about to be started: keeps the call alive meanwhile.
  void* arm(Operation& op) {
    op.keep = shared_from_this();
    publish_to_completion_thread();
    return &op;
  }

  // A unary call's request, its end and the read of the reply's head and
  // first message, in one operation: it completes once, when the first
  // message (or the end) has arrived. The request's write completes inside
  // it, so the queue's thread is not woken just to hear that it was sent.
  // The status and any further reads are the stream's own operations; the
  // head is marked as asked for here, so they do not ask for it again.
  void send_with_first_read() {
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
    if (!streaming_) {
      // The first message is kept and reads go on until they end (later
      // messages are dropped; a cancelled call's next read ends at once).
      if (ok) {
        if (!unary_first_) unary_first_ = buffer_bytes(incoming_);
        incoming_.Clear();
        return start_read();
      }
    } else if (ok) {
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

  void on_finished(bool) {
    finished_ = true;
    post_final_when_ready();
  }

  // Posts the status once it is in and no read is outstanding. A stream's
  // read started by the strand after the status has arrived ends at once
  // without a message, so the status never overtakes one.
  void post_final_when_ready() {
    if (!finished_ || final_posted_ || read_outstanding_.load()) return;
    final_posted_ = true;
    Final final;
    final.code = code_from_number(static_cast<int>(status_.error_code()));
    final.message = base::utf8_lossy(status_.error_message());
    copy_metadata(context_.GetServerTrailingMetadata(), final.trailers, &final.details);
    Metadata head;
    if (!streaming_ && !trailers_only(context_)) copy_metadata(context_.GetServerInitialMetadata(), head, nullptr);
    auto deliver = [self = shared_from_this(), final = std::move(final), head = std::move(head)]() mutable {
      if (!self->streaming_) {
        self->take_unary_reads(std::move(head));
        // Never inside the wait's own initiation: the coroutine may go on here.
        self->resume_at_once_ = true;
      }
      self->final_ = std::move(final);
      self->check_waiter();
    };
    // A unary call's status is dispatched: the awaiting operation goes on at
    // once on this thread when its strand is idle (see runtime/inline_start.h),
    // unless its reply is large.
    if (streaming_ || (unary_first_ && unary_first_->size() > kInlineReplyLimit)) {
      asio::post(strand_, std::move(deliver));
    } else {
      asio::dispatch(strand_, std::move(deliver));
    }
  }

  // ---- the strand ----
  // What the queue's side of a unary call kept.
  void take_unary_reads(Metadata head) {
    head_ = std::move(head);
    head_arrived_ = true;
    head_ok_ = true;
    first_ = std::move(unary_first_);
    reads_finished_ = true;
  }

  // The waiter is taken out while it runs: a coroutine it resumes at once may
  // wait again and install the next one.
  void check_waiter() {
    if (!waiter_) return;
    std::function<bool()> waiter = std::move(waiter_);
    waiter_ = nullptr;
    if (!waiter() && !waiter_) waiter_ = std::move(waiter);
  }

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

  void cancel_call() {
    if (!cancel_requested_ && !final_) {
      cancel_requested_ = true;
      context_.TryCancel();
    }
    check_waiter();
  }

  const bool streaming_;
  runtime::Strand strand_;
  // The channel the call runs on, kept until the call is gone (a channel the
  // client has since replaced lives on for its calls only).
  std::shared_ptr<grpc::Channel> channel_;
  grpc::ClientContext context_;
  std::unique_ptr<grpc::GenericClientAsyncReaderWriter> stream_;  // before context_ in destruction
  grpc::ByteBuffer request_;
  grpc::ByteBuffer incoming_;  // gRPC's while a read is outstanding
  std::multimap<std::string, std::string> request_headers_;  // a unary call's
  grpc::internal::CallOpSet<grpc::internal::CallOpSendInitialMetadata, grpc::internal::CallOpSendMessage,
                            grpc::internal::CallOpClientSendClose, grpc::internal::CallOpRecvInitialMetadata,
                            grpc::internal::CallOpRecvMessage<grpc::ByteBuffer>>
      first_exchange_;  // gRPC's until it completes
  grpc::Status status_;        // gRPC's until the status operation completes
  Operation write_op_{&CallState::on_written};
  Operation head_op_{&CallState::on_head};
  Operation read_op_{&CallState::on_read};
  Operation finish_op_{&CallState::on_finished};
  // Set by whoever starts a read, cleared by its completion.
  std::atomic<bool> read_outstanding_{false};

  // ---- the queue's thread only ----
  bool finished_ = false;
  bool final_posted_ = false;
  std::optional<std::string> unary_first_;  // a unary call's first message, until the status is posted

  // ---- strand only ----
  Metadata head_;
  bool head_arrived_ = false;
  bool head_ok_ = false;
  std::optional<std::string> first_;
  std::deque<std::string> messages_;
  bool paused_ = false;
  bool reads_finished_ = false;
  bool cancel_requested_ = false;
  bool resume_at_once_ = false;  // a unary call's status is in: resume by dispatch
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
  // A channel that is not connected may resolve its target's name, connect
  // and set up TLS as the call starts: never on the thread that made the call.
  if (runtime::running_inline() && !core.connected()) co_await runtime::continue_on_workers();
  auto state = std::make_shared<CallState>(false, strand);
  state->start(core.for_call(), path, request, request_metadata);
  auto finished = [](CallState& s) { return s.final_status().has_value(); };
  co_await state->until(finished);
  base::Result<UnaryReply, Status> result = unary_result(*state);
  if (!result.ok()) core.forget_if_failed(state->channel());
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
  if (runtime::running_inline() && !core.connected()) co_await runtime::continue_on_workers();
  auto state = std::make_shared<CallState>(true, runtime::make_strand());
  state->start(core.for_call(), path, request, request_metadata);
  auto opened = [](CallState& s) { return (s.head_arrived() && s.head_ok()) || s.final_status().has_value(); };
  co_await state->until(opened);
  std::shared_ptr<grpc::Channel> used = state->channel();
  base::Result<ReplyStream, Status> result = open_result(std::move(state));
  if (!result.ok()) core.forget_if_failed(used);
  co_return result;
}

}  // namespace vorn::net
