#include "net/channel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>
#include <grpc/grpc.h>
#include <grpc/grpc_security.h>
#include <grpc/support/alloc.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include "net/channel_core.h"
#include "net/grpc_threads.h"
#include "net/tls_roots.h"
#include "runtime/inline_start.h"
#include "runtime/resume.h"
#include "runtime/runtime.h"
#include "runtime/side_threads.h"
#include "runtime/thread_group.h"

namespace vorn::net {
namespace {

using namespace std::chrono_literals;

// Counts the operations started on the completion queue; its thread reads it
// after each completion (see publish_to_completion_thread).
std::atomic<std::uint64_t> g_published{0};

// gRPC's default roots are the compiled bundle. gRPC parses default roots
// once per process and shares them; roots given to a channel it parses again
// for every channel it sets up, even one that shares its credentials object
// with others (some 20 to 35 ms of CPU for the whole bundle).
grpc_ssl_roots_override_result compiled_roots(char** pem_root_certs) {
  std::string_view roots = root_certificates();
  char* copy = static_cast<char*>(gpr_malloc(roots.size() + 1));
  std::memcpy(copy, roots.data(), roots.size());
  copy[roots.size()] = '\0';
  *pem_root_certs = copy;
  return GRPC_SSL_ROOTS_OVERRIDE_OK;
}

// The completion queue and its thread, made once gRPC's own threads run
// (start_grpc). The thread runs until the process ends. start() starts the
// thread when it is not running (throwing runtime::ThreadStartFailure when it,
// or gRPC's own threads, cannot be started; the next start() tries again);
// running() starts nothing.
class CompletionThread {
 public:
  static CompletionThread& start() {
    // Before the first credentials exist (gRPC reads the callback once).
    static std::once_flag roots_set;
    std::call_once(roots_set, [] { grpc_set_ssl_roots_override_callback(&compiled_roots); });
    start_grpc();
    // Under a mutex, not std::call_once: std::bad_alloc leaving std::call_once
    // unwinds through glibc's pthread_once, which may have to load the
    // unwinder then, and glibc ends the process when it cannot.
    if (g_instance.load(std::memory_order_acquire) == nullptr) {
      static std::mutex making;
      std::lock_guard hold(making);
      if (g_instance.load(std::memory_order_relaxed) == nullptr) {
        g_instance.store(new CompletionThread(), std::memory_order_release);
      }
    }
    CompletionThread& thread = running();
    thread.thread_.start();
    return thread;
  }

  // The thread start() made; every channel is opened after it.
  static CompletionThread& running() { return *g_instance.load(std::memory_order_acquire); }

  grpc::CompletionQueue& queue() { return queue_; }

 private:
  CompletionThread() = default;

  void run() {
    runtime::allow_inline_strands();
    void* tag = nullptr;
    bool ok = false;
    while (queue_.Next(&tag, &ok)) {
      (void)g_published.load(std::memory_order_acquire);
      static_cast<QueueTag*>(tag)->completed(ok);
    }
  }

  static inline std::atomic<CompletionThread*> g_instance{nullptr};

  grpc::CompletionQueue queue_;
  runtime::ThreadGroup thread_{"vorn-grpc", 1, [this] { run(); }};  // last: it runs on the queue
};

template <class Handler>
struct StateChangeTag final : QueueTag {
  struct Shared {
    std::atomic<bool> completed{false};
    std::optional<Handler> handler;
  };
  std::shared_ptr<Shared> shared;

  static void complete(const std::shared_ptr<Shared>& shared, std::error_code error, bool changed) {
    if (shared->completed.exchange(true)) return;
    auto handler = std::move(*shared->handler);
    shared->handler.reset();
    runtime::resume_with(std::move(handler), error, changed);
  }

  void completed(bool changed) override {
    std::unique_ptr<StateChangeTag> owned(this);
    complete(shared, {}, changed);
  }
};

// The compiled bundle goes as gRPC's default roots (parsed once per process),
// unless the environment names a roots file with other roots, which gRPC
// would take instead of them: other roots, and the compiled ones then, are
// given to the channel itself, and gRPC parses them again for every channel
// it sets up (some 20 to 35 ms of CPU).
bool roots_given_to_each_channel(std::string_view roots) {
  bool compiled = roots.data() == root_certificates().data() || roots == root_certificates();
  return !compiled || environment_names_other_roots();
}

std::shared_ptr<grpc::ChannelCredentials> credentials(bool tls, bool roots_per_channel, std::string_view roots) {
  if (!tls) return grpc::InsecureChannelCredentials();
  grpc::SslCredentialsOptions options;
  if (roots_per_channel) options.pem_root_certs = std::string(roots);
  return grpc::SslCredentials(options);
}

}  // namespace

asio::awaitable<bool> await_state_change(std::shared_ptr<grpc::Channel> channel, grpc_connectivity_state last,
                                         std::chrono::milliseconds limit) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code, bool)>(
      [&](auto handler) {
        using Handler = decltype(handler);
        using Tag = StateChangeTag<Handler>;
        auto shared = std::make_shared<typename Tag::Shared>();
        auto slot = asio::get_associated_cancellation_slot(handler);
        shared->handler.emplace(std::move(handler));
        if (slot.is_connected()) {
          // The notification cannot be withdrawn: complete now and let it
          // find the wait already over.
          slot.assign([weak = std::weak_ptr(shared)](asio::cancellation_type) {
            if (auto s = weak.lock()) Tag::complete(s, asio::error::operation_aborted, false);
          });
        }
        auto tag = std::make_unique<Tag>();
        tag->shared = shared;
        publish_to_completion_thread();
        channel->NotifyOnStateChange(last, std::chrono::system_clock::now() + limit, &completion_queue(),
                                     tag.release());
      },
      asio::use_awaitable);
}

bool must_start_elsewhere(const ChannelCore& core) {
  return (runtime::running_inline() || core.set_up_parses_roots()) && !core.connected();
}

asio::awaitable<void> start_setting_up(const ChannelCore& core, std::function<void()> start) {
  if (core.set_up_parses_roots()) {
    co_await runtime::run_on_set_up_thread(std::move(start));
  } else {
    co_await runtime::continue_on_workers();
    start();
  }
}

grpc::CompletionQueue& completion_queue() { return CompletionThread::running().queue(); }

void publish_to_completion_thread() { g_published.fetch_add(1, std::memory_order_release); }

ChannelCore::ChannelCore(Endpoint endpoint, Status unusable)
    : endpoint_(std::move(endpoint)), unusable_(std::move(unusable)) {}

ChannelCore::ChannelCore(Endpoint endpoint, std::string target, std::shared_ptr<grpc::ChannelCredentials> credentials,
                         const grpc::ChannelArguments& arguments, bool set_up_parses_roots)
    : endpoint_(std::move(endpoint)),
      target_(std::move(target)),
      credentials_(std::move(credentials)),
      arguments_(arguments),
      set_up_parses_roots_(set_up_parses_roots),
      channel_(make_channel()) {}

std::shared_ptr<grpc::Channel> ChannelCore::make_channel() const {
  return grpc::CreateCustomChannel(target_, credentials_, arguments_);
}

std::shared_ptr<grpc::Channel> ChannelCore::current() const {
  std::lock_guard lock(mutex_);
  if (!channel_ && !unusable_) channel_ = make_channel();
  return channel_;
}

bool ChannelCore::connected() const {
  std::lock_guard lock(mutex_);
  return channel_ && channel_->GetState(false) == GRPC_CHANNEL_READY;
}

std::shared_ptr<grpc::Channel> ChannelCore::for_call() const {
  std::shared_ptr<grpc::Channel> replaced;  // released after the lock
  std::lock_guard lock(mutex_);
  if (!channel_) {
    channel_ = make_channel();
  } else if (channel_->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    replaced = std::move(channel_);
    channel_ = make_channel();
  }
  return channel_;
}

void ChannelCore::forget_if_failed(const std::shared_ptr<grpc::Channel>& used) const {
  std::shared_ptr<grpc::Channel> forgotten;  // released after the lock
  std::lock_guard lock(mutex_);
  if (used && channel_ == used && used->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    forgotten = std::move(channel_);
  }
}

base::Result<Channel, Status> Channel::open(std::string_view endpoint_text, bool tls, ChannelKind kind,
                                            std::string_view roots) {
  auto parsed = parse_endpoint(endpoint_text);
  if (!parsed.ok()) return base::fail(Status(Code::Unknown, parsed.error().message()));
  Endpoint endpoint = std::move(parsed).value();
  if (!endpoint.scheme) {
    Status unusable(Code::Unavailable,
                    "transport error: the endpoint has no scheme, so no connection can be made "
                    "to it");
    return Channel(std::make_shared<ChannelCore>(std::move(endpoint), std::move(unusable)), false);
  }
  CompletionThread::start();  // gRPC's threads and the completion queue's

  // The full node's connect time-out, which also bounds name resolution on
  // every channel.
  constexpr int connect_timeout_ms = 5000;
  grpc::ChannelArguments args;
  // Resolving the host name is the first part of a connection attempt. This
  // gRPC resolves with c-ares (unless GRPC_DNS_RESOLVER names its native
  // resolver), which gives up on a name server that never answers only after
  // its own retries, some 75 s, while the call and the client's turn wait.
  // Its queries are cancelled after the connect time-out instead, so the
  // attempt fails Unavailable then. The side services, whose connect attempts
  // keep gRPC's 20 s, share the bound: their eager connect is already capped
  // at 20 s, and a server silent for 5 s has missed the resolver's own first
  // try (5 s by default); a lost answer then fails one attempt, and the next
  // call resolves again.
  args.SetInt(GRPC_ARG_DNS_ARES_QUERY_TIMEOUT_MS, connect_timeout_ms);
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  args.SetInt(GRPC_ARG_SERVICE_CONFIG_DISABLE_RESOLUTION, 1);
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetString(GRPC_ARG_DEFAULT_AUTHORITY, endpoint.authority);
  if (kind == ChannelKind::FullNode) {
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 5000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20000);
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, connect_timeout_ms);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 4000);
  }
  std::string target = "dns:///" + endpoint.host_and_port();
  bool roots_per_channel = tls && roots_given_to_each_channel(roots);
  auto core = std::make_shared<ChannelCore>(std::move(endpoint), std::move(target),
                                            credentials(tls, roots_per_channel, roots), args, roots_per_channel);
  return Channel(std::move(core), tls);
}

const Endpoint& Channel::endpoint() const { return core_->endpoint(); }

asio::awaitable<base::Result<base::Unit, Status>> Channel::connect() const {
  if (core_->unusable()) co_return base::fail(*core_->unusable());
  // Connecting resolves the name and sets up TLS: never on the calling
  // thread, and on the set-up thread when that parses the trust roots.
  std::shared_ptr<grpc::Channel> channel;
  grpc_connectivity_state state = GRPC_CHANNEL_IDLE;
  co_await start_setting_up(*core_, [&] {
    channel = core_->current();
    state = channel->GetState(true);
  });
  auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;; state = channel->GetState(true)) {
    if (state == GRPC_CHANNEL_READY) co_return base::ok_unit;
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      core_->forget_if_failed(channel);
      co_return base::fail(Status(Code::Unavailable,
                                  "transport error: cannot connect to " + core_->endpoint().authority));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || !co_await await_state_change(channel, state, left)) {
      co_return base::fail(Status(Code::Unavailable, "transport error: connecting to " + core_->endpoint().authority +
                                                         " timed out after 20 s"));
    }
  }
}

}  // namespace vorn::net
