// The floors of the client benchmarks: unary calls of one method made with
// gRPC C++ alone, the request and the reply as raw bytes, one call at a time.
//
//     vorn_bench_floor MODE TARGET METHOD REQUEST_HEX CALLS WARMUP
//
// MODE async:    the asynchronous API; the calling thread polls its own
//                completion queue for each call's end (no other thread wakes).
// MODE callback: the callback API; the calling thread blocks until gRPC's
//                callback thread reports the call's end.
//
// Prints one JSON line {"samples_ns": [...]}: each call's round trip after
// WARMUP calls. Exits 1 when a call fails.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

class AsyncCaller {
 public:
  AsyncCaller(grpc::GenericStub& stub, std::string method) : stub_(stub), method_(std::move(method)) {}

  grpc::Status call(const grpc::ByteBuffer& request, grpc::ByteBuffer& reply) {
    grpc::ClientContext context;
    grpc::Status status;
    auto rpc = stub_.PrepareUnaryCall(&context, method_, request, &queue_);
    rpc->StartCall();
    rpc->Finish(&reply, &status, this);
    void* tag = nullptr;
    bool ok = false;
    if (!queue_.Next(&tag, &ok) || tag != this || !ok) return grpc::Status(grpc::StatusCode::INTERNAL, "queue failed");
    return status;
  }

  ~AsyncCaller() {
    queue_.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue_.Next(&tag, &ok)) {
    }
  }

 private:
  grpc::GenericStub& stub_;
  std::string method_;
  grpc::CompletionQueue queue_;
};

class CallbackCaller {
 public:
  CallbackCaller(grpc::GenericStub& stub, std::string method) : stub_(stub), method_(std::move(method)) {}

  grpc::Status call(const grpc::ByteBuffer& request, grpc::ByteBuffer& reply) {
    grpc::ClientContext context;
    grpc::Status result;
    bool done = false;
    stub_.UnaryCall(&context, method_, grpc::StubOptions(), &request, &reply, [&](grpc::Status status) {
      std::lock_guard lock(mutex_);
      result = std::move(status);
      done = true;
      ended_.notify_one();
    });
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return done; });
    return result;
  }

 private:
  grpc::GenericStub& stub_;
  std::string method_;
  std::mutex mutex_;
  std::condition_variable ended_;
};

template <class Caller>
int run(Caller& caller, const grpc::ByteBuffer& request, int calls, int warmup) {
  std::vector<long long> samples;
  samples.reserve(calls);
  for (int i = 0; i < warmup + calls; ++i) {
    grpc::ByteBuffer reply;
    const auto start = std::chrono::steady_clock::now();
    const grpc::Status status = caller.call(request, reply);
    const auto end = std::chrono::steady_clock::now();
    if (!status.ok()) {
      std::fprintf(stderr, "call failed: %d %s\n", static_cast<int>(status.error_code()),
                   status.error_message().c_str());
      return 1;
    }
    if (i >= warmup) samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
  }
  std::string out = "{\"samples_ns\": [";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(samples[i]);
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s async|callback TARGET METHOD REQUEST_HEX CALLS WARMUP\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string bytes = from_hex(argv[4]);
  grpc::Slice slice(bytes);
  const grpc::ByteBuffer request(&slice, 1);
  const int calls = std::atoi(argv[5]);
  const int warmup = std::atoi(argv[6]);

  auto channel = grpc::CreateChannel(argv[2], grpc::InsecureChannelCredentials());
  grpc::GenericStub stub(channel);
  if (mode == "async") {
    AsyncCaller caller(stub, argv[3]);
    return run(caller, request, calls, warmup);
  }
  if (mode == "callback") {
    CallbackCaller caller(stub, argv[3]);
    return run(caller, request, calls, warmup);
  }
  std::fprintf(stderr, "unknown mode %s (async or callback)\n", mode.c_str());
  return 2;
}
