// The one launcher of the test doubles: starts a test server of tests/doubles
// as a /usr/bin/python3 child process, reads its port, sends it JSON commands
// through its standard input and stops it. Every wait is bounded.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::testing {

class DoubleProcess {
 public:
  struct Options {
    // Passes "--proto-path <build>/proto/python" before `args` (the doubles
    // that serve vorn.rpc read their messages from there).
    bool proto_path = true;
    // A double that serves until it is stopped (proxy_double.py) gets SIGTERM
    // once its input is closed; the harness doubles end with their input.
    bool terminate = false;
  };

  // `script` is a file name under tests/doubles ("fake_node.py"). The first
  // line the double prints is its port, "PORT <n>" or "<n>". Fails the test
  // (and returns null) when the child does not report its port within 20 s.
  static std::unique_ptr<DoubleProcess> start(const std::string& script, std::vector<std::string> args = {});
  static std::unique_ptr<DoubleProcess> start(const std::string& script, std::vector<std::string> args,
                                              Options options);
  ~DoubleProcess();
  DoubleProcess(const DoubleProcess&) = delete;
  DoubleProcess& operator=(const DoubleProcess&) = delete;

  int port() const { return port_; }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "127.0.0.1:<port>", for URLs of another scheme.
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }

  // One command, its answer (null after a failure, which also fails the test).
  nlohmann::json command(const nlohmann::json& command);
  // Queues actions for `method` (see tests/doubles/harness.py).
  void script(const std::string& method, const nlohmann::json& actions);
  // The request log.
  nlohmann::json log();

 private:
  DoubleProcess() = default;
  bool read_line(std::string& line, std::chrono::milliseconds limit);

  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int port_ = 0;
  bool terminate_ = false;
  std::string pending_;
};

// A port on 127.0.0.1 where nothing listens (taken and let go at once).
int free_port();

// A socket that listens on 127.0.0.1 and never answers: connections are
// accepted by the kernel and then left silent.
class SilentAcceptor {
 public:
  SilentAcceptor();
  ~SilentAcceptor();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vorn::testing
