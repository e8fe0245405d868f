// Starts a test double of tests/doubles/ as a /usr/bin/python3 subprocess, reads the port it
// prints on its first line, and stops it when the object goes away. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// posix_spawn is given the current environment through this C library global.
extern char** environ;

namespace vorn::testing {

// Starts the double in its constructor and stops it in stop(), which the destructor also calls.
// Only the child's standard output is piped back, read one byte at a time; its standard input is
// inherited from this process.
class SubprocessDouble {
 public:
  // `script` is a file name under tests/doubles/.
  SubprocessDouble(const std::string& script, const std::vector<std::string>& args,
                std::chrono::milliseconds start_limit = std::chrono::seconds(30)) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes standard output and both original descriptors are closed,
    // so the child holds only the one write end at descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> argv_text{"/usr/bin/python3", std::string(VORN_SOURCE_DIR) + "/tests/doubles/" + script};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn reports failure through its return value rather than errno; pid_ is only
    // meaningful when rc is 0.
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that the child's exit shows up as end of file in
    // read_line.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      throw std::runtime_error("could not start " + script);
    }
    out_ = fds[0];
    // Reading byte by byte consumes nothing past the newline, so no buffer has to be kept between
    // calls.
    std::string line = read_line(start_limit);
    if (line.empty()) {
      // A throwing constructor runs no destructor, so the child is stopped here before the
      // exception leaves.
      stop();
      throw std::runtime_error(script + " printed no port");
    }
    // std::stoi skips leading spaces and takes the leading digits, so "8123" gives 8123.
    port_ = std::stoi(line);
  }

  SubprocessDouble(const SubprocessDouble&) = delete;
  SubprocessDouble& operator=(const SubprocessDouble&) = delete;
  ~SubprocessDouble() { stop(); }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Sends SIGTERM, waits up to 5 s in 10 ms steps, then uses SIGKILL. Resetting pid_ and out_ to
  // -1 makes a second call, such as the destructor's after an explicit stop, do nothing.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      pid_ = -1;
    }
    if (out_ >= 0) {
      close(out_);
      out_ = -1;
    }
  }

 private:
  // Each byte gets its own poll with the time left. An empty string comes back on the deadline, a
  // poll timeout or error, end of file, or a line that is itself empty.
  std::string read_line(std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char c;
      if (read(out_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on (bound once, then released).
inline int unused_port() {
  // Returns 0 if the socket could not be bound or named. The port is released by close before
  // returning, so it is free at that moment but not reserved.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace vorn::testing
