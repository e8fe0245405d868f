/*
 * Starts a Python test double as a forked child joined to the parent by two pipes, reads the port
 * it reports on its first output line, and then trades one JSON command line for one JSON answer
 * line over the child's standard input and output. start builds the command line, forks and execs,
 * hands the parent's pipe ends to a new DoubleProcess and waits in read_line for the port.
 * command, script and log reuse read_line, which keeps bytes read past a newline in pending_ for
 * the next call. The destructor closes the child's input first, may send SIGTERM, and reaps the
 * child. free_port and SilentAcceptor share bound_socket.
 */
#include "support/double_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

// Port 0 lets the kernel pick a free loopback port, which getsockname then reports. On failure the
// test fails, -1 is returned and `port` keeps its old value.
int bound_socket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // The descriptor test comes first, so bind is only reached with a real descriptor.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind a loopback socket";
    return -1;
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // getsockname gives the port in network byte order; ntohs turns it into the plain number used in
  // addresses.
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// Uses the default Options: the proto path is passed and the child is not sent SIGTERM.
std::unique_ptr<DoubleProcess> DoubleProcess::start(const std::string& script, std::vector<std::string> args) {
  return start(script, std::move(args), Options{});
}

std::unique_ptr<DoubleProcess> DoubleProcess::start(const std::string& script, std::vector<std::string> args,
                                                    Options options) {
  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps these descriptors out of the exec'd program. dup2 clears the flag on the
  // copies at 0 and 1, so the child keeps just its standard input and output.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return nullptr;
  }
  std::string path = std::string(VORN_SOURCE_DIR) + "/tests/doubles/" + script;
  std::vector<std::string> argv_text = {"/usr/bin/python3", path};
  if (options.proto_path) {
    argv_text.push_back("--proto-path");
    argv_text.push_back(std::string(VORN_BUILD_DIR) + "/proto/python");
  }
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers point into argv_text, which must stay alive until execv. execv needs the list
  // ended by a null pointer.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // In the child, standard input becomes the read end of in_pipe and standard output the write end
  // of out_pipe. If execv returns, the child exits with 127, which the parent sees only as a
  // missing port line.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The constructor is private, so std::make_unique cannot reach it.
  auto process = std::unique_ptr<DoubleProcess>(new DoubleProcess());
  process->pid_ = pid;
  process->to_child_ = in_pipe[1];
  process->from_child_ = out_pipe[0];
  process->terminate_ = options.terminate;
  std::string line;
  // The port line is the child's first output; 20 s bounds the wait for the interpreter to start
  // and print it.
  const bool read = process->read_line(line, 20s);
  // rfind at position 0 is a prefix test: "PORT 8123" gives "8123", and a bare "8123" is kept as
  // it is.
  const std::string digits = line.rfind("PORT ", 0) == 0 ? line.substr(5) : line;
  // Only a non-empty run of digits passes to std::stoi. Returning null destroys `process`, whose
  // destructor closes the pipes and reaps the child.
  if (!read || digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    ADD_FAILURE() << script << " did not report its port: '" << line << "'";
    return nullptr;
  }
  process->port_ = std::stoi(digits);
  return process;
}

// Closing the child's input comes first, since harness doubles end when their input ends. The wait
// below then reaps the child.
DoubleProcess::~DoubleProcess() {
  if (to_child_ >= 0) ::close(to_child_);  // end of input stops the double
  if (pid_ > 0 && terminate_) ::kill(pid_, SIGTERM);
  if (pid_ > 0) {
    auto end = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // Polls every 10 ms for up to 5 s; past that, SIGKILL and a blocking waitpid end it.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  // The output pipe is closed only after the child has been reaped.
  if (from_child_ >= 0) ::close(from_child_);
}

// A line already buffered in pending_ is returned without touching the pipe. Otherwise it waits
// for data with the time left, appends what one read gives, and looks again. It returns false at
// the deadline, at end of file or on a read error, leaving any partial line in pending_.
bool DoubleProcess::read_line(std::string& line, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      line = pending_.substr(0, newline);
      // Drops the line and its newline; bytes after it stay for the next call.
      pending_.erase(0, newline + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{from_child_, POLLIN, 0};
    // A timeout or an interrupted poll loops back, where the deadline check ends the wait.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    ssize_t n = ::read(from_child_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// Writes the command as one line and reads one line back. An answer without "ok": true fails the
// test but is still returned, and nlohmann::json::parse throws if the line is not JSON.
nlohmann::json DoubleProcess::command(const nlohmann::json& command) {
  std::string text = command.dump() + "\n";
  if (::write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ADD_FAILURE() << "cannot write to the double";
    return nullptr;
  }
  std::string line;
  if (!read_line(line, 20s)) {
    ADD_FAILURE() << "the double did not answer " << command.dump();
    return nullptr;
  }
  auto answer = nlohmann::json::parse(line);
  EXPECT_TRUE(answer.value("ok", false)) << line;
  return answer;
}

void DoubleProcess::script(const std::string& method, const nlohmann::json& actions) {
  command({{"cmd", "script"}, {"method", method}, {"actions", actions}});
}

nlohmann::json DoubleProcess::log() {
  auto answer = command({{"cmd", "log"}});
  // A failed command gives null, which is turned into an empty array so callers can iterate the
  // result.
  return answer.is_null() ? nlohmann::json::array() : answer["log"];
}

// Returns 0 when no socket could be bound, since bound_socket then leaves `port` at its initial
// value.
int free_port() {
  int port = 0;
  int fd = bound_socket(port);
  if (fd >= 0) ::close(fd);
  return port;
}

SilentAcceptor::SilentAcceptor() {
  fd_ = bound_socket(port_);
  // With a backlog of 16 the kernel completes connections without any accept call, so clients
  // connect and then wait for data that never comes.
  if (fd_ >= 0) ::listen(fd_, 16);
}

SilentAcceptor::~SilentAcceptor() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vorn::testing
