// A native fake full node for the client benchmarks: gRPC's asynchronous
// generic service, each completion queue drained by a thread of its own, every
// call of a method answered with bytes scripted for that method. Its own time
// per call is a few microseconds, so a client measured against it is measured
// almost alone.
//
//     vorn_bench_node [--threads N] [--port P]
//
// Listens on 127.0.0.1 (port 0: the system picks one), prints "PORT <port>" and
// then reads one JSON command a line from standard input, answering each with
// one JSON line, like the Python doubles of tests/doubles:
//
//   {"cmd": "script", "method": "/pkg.Service/Method",
//    "actions": [{"messages": ["<hex>"], "repeat": true}]}   {"ok": true}
//       every later call of the method gets the first message of the first action
//   {"cmd": "clear"}   {"ok": true}         forgets every scripted reply
//   {"cmd": "calls"}   {"ok": true, "calls": N}   calls answered so far
//   {"cmd": "ping"}    {"ok": true}
//
// A method without a scripted reply fails with UNIMPLEMENTED. The node stops
// when its standard input closes.
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Calls waiting to be accepted on each completion queue.
constexpr int kPendingPerQueue = 16;

std::optional<std::string> from_hex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long byte = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return std::nullopt;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// The scripted replies, by method path, as ready-made byte buffers.
class Replies {
 public:
  void set(const std::string& method, const std::string& bytes) {
    grpc::Slice slice(bytes);
    auto buffer = std::make_shared<const grpc::ByteBuffer>(&slice, 1);
    std::lock_guard lock(mutex_);
    replies_[method] = std::move(buffer);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    replies_.clear();
  }
  std::shared_ptr<const grpc::ByteBuffer> find(const std::string& method) const {
    std::lock_guard lock(mutex_);
    auto it = replies_.find(method);
    return it == replies_.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const grpc::ByteBuffer>> replies_;
};

struct Shared {
  grpc::AsyncGenericService service;
  Replies replies;
  std::atomic<long> calls{0};
  std::atomic<bool> stopping{false};  // set before the server shuts down: no new call is awaited
};

// One call from its acceptance to its end; its address is the tag of each of
// its steps on the completion queue.
class Call {
 public:
  Call(Shared& shared, grpc::ServerCompletionQueue& queue) : shared_(shared), queue_(queue), stream_(&context_) {
    shared_.service.RequestCall(&context_, &stream_, &queue_, &queue_, this);
  }

  // Advances the call after its current step ended (ok: whether it succeeded).
  void step(bool ok) {
    switch (state_) {
      case State::accepting:
        if (!ok) {  // the server is shutting down
          delete this;
          return;
        }
        if (!shared_.stopping.load()) new Call(shared_, queue_);  // the next call on this queue
        state_ = State::reading;
        stream_.Read(&request_, this);
        return;
      case State::reading: {
        state_ = State::finishing;
        auto reply = ok ? shared_.replies.find(context_.method()) : nullptr;
        if (reply == nullptr) {
          stream_.Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "no reply scripted for " + context_.method()),
                         this);
          return;
        }
        reply_ = *reply;
        stream_.WriteAndFinish(reply_, grpc::WriteOptions(), grpc::Status::OK, this);
        shared_.calls.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      case State::finishing: delete this; return;
    }
  }

 private:
  enum class State { accepting, reading, finishing };
  Shared& shared_;
  grpc::ServerCompletionQueue& queue_;
  grpc::GenericServerContext context_;
  grpc::GenericServerAsyncReaderWriter stream_;
  grpc::ByteBuffer request_;
  grpc::ByteBuffer reply_;
  State state_ = State::accepting;
};

void drain(grpc::ServerCompletionQueue& queue) {
  void* tag = nullptr;
  bool ok = false;
  while (queue.Next(&tag, &ok)) static_cast<Call*>(tag)->step(ok);
}

nlohmann::json answer(Shared& shared, const std::string& line) {
  const auto command = nlohmann::json::parse(line, nullptr, false);
  if (command.is_discarded() || !command.is_object()) return {{"ok", false}, {"error", "not a JSON object"}};
  const std::string cmd = command.value("cmd", "");
  if (cmd == "ping") return {{"ok", true}};
  if (cmd == "clear") {
    shared.replies.clear();
    return {{"ok", true}};
  }
  if (cmd == "calls") return {{"ok", true}, {"calls", shared.calls.load()}};
  if (cmd == "script") {
    const auto& actions = command.value("actions", nlohmann::json::array());
    if (!command.contains("method") || actions.empty() || !actions[0].contains("messages") ||
        actions[0]["messages"].empty()) {
      return {{"ok", false}, {"error", "script needs a method and an action with a message"}};
    }
    const auto bytes = from_hex(actions[0]["messages"][0].get<std::string>());
    if (!bytes) return {{"ok", false}, {"error", "message is not hex"}};
    shared.replies.set(command["method"].get<std::string>(), *bytes);
    return {{"ok", true}};
  }
  return {{"ok", false}, {"error", "unknown command " + cmd}};
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 2;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--threads") {
      threads = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--port") {
      port = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: %s [--threads N] [--port P]\n", argv[0]);
      return 2;
    }
  }

  Shared shared;
  grpc::ServerBuilder builder;
  int selected = 0;
  builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::InsecureServerCredentials(), &selected);
  builder.RegisterAsyncGenericService(&shared.service);
  // The clients send keep-alive pings on quiet connections: without these a
  // server answers them with GOAWAY "too_many_pings".
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  std::vector<std::unique_ptr<grpc::ServerCompletionQueue>> queues;
  for (int i = 0; i < threads; ++i) queues.push_back(builder.AddCompletionQueue());
  auto server = builder.BuildAndStart();
  if (!server || selected == 0) {
    std::fprintf(stderr, "could not listen on 127.0.0.1:%d\n", port);
    return 1;
  }

  std::vector<std::thread> workers;
  for (auto& queue : queues) {
    for (int i = 0; i < kPendingPerQueue; ++i) new Call(shared, *queue);
    workers.emplace_back(drain, std::ref(*queue));
  }
  std::cout << "PORT " << selected << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << answer(shared, line).dump() << std::endl;
  }

  shared.stopping.store(true);
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  for (auto& queue : queues) queue->Shutdown();
  for (auto& worker : workers) worker.join();
  return 0;
}
