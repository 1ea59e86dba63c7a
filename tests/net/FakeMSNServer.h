// A scripted fake of the instant-messaging servers (notification server and switchboard) on
// 127.0.0.1: no server of this protocol exists as a Debian package. It accepts connections
// one after another; the test reads the client's lines, answers them by hand and can close
// the connection. Raw bytes are sent as given, so tests can split lines across reads.
// Also a TLS front that puts a certificate of the test authority before such a fake, for the
// HTTPS login service.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScriptServer.h"
#include "tests/support/TestCA.h"

namespace voxa::testing {

class FakeMSNServer {
 public:
  FakeMSNServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 8);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~FakeMSNServer() {
    Close();
    ::close(listen_);
  }
  FakeMSNServer(const FakeMSNServer&) = delete;
  FakeMSNServer& operator=(const FakeMSNServer&) = delete;

  const std::string& Port() const { return port_; }

  /// Waits up to 5 s for the next connection (closing the current one); false when none came.
  bool Accept() {
    Close();
    pollfd wait{listen_, POLLIN, 0};
    if (::poll(&wait, 1, 5000) != 1) return false;
    fd_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    buffer_.clear();
    return fd_ >= 0;
  }
  /// The next line without its CR LF; empty after 5 s without one or when the client closed.
  std::string ReadLine() {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      if (!Fill()) return {};
    }
  }
  /// Exactly Count more bytes (fewer when the client closed or stayed silent).
  std::string ReadBytes(std::size_t Count) {
    while (buffer_.size() < Count && Fill()) {
    }
    std::string bytes = buffer_.substr(0, Count);
    buffer_.erase(0, bytes.size());
    return bytes;
  }
  /// Reads lines until one starts with Prefix; returns it, or empty when none came.
  std::string Expect(const std::string& Prefix) {
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine())
      if (line.compare(0, Prefix.size(), Prefix) == 0) return line;
    return {};
  }
  /// True when the client closed the connection within 5 s.
  bool WaitClosed() {
    while (Fill()) {
    }
    return closed_;
  }
  /// Sends raw bytes.
  void Send(const std::string& Bytes) {
    for (std::size_t done = 0; done < Bytes.size();) {
      const ssize_t n = ::send(fd_, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  /// Sends one line with CR LF.
  void SendLine(const std::string& Line) { Send(Line + "\r\n"); }
  /// The transaction number (second token) of a line.
  static std::string Number(const std::string& Line) {
    const std::size_t first = Line.find(' ');
    if (first == std::string::npos) return {};
    return Line.substr(first + 1, Line.find(' ', first + 1) - first - 1);
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool Fill() {
    closed_ = false;
    if (fd_ < 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, 5000) != 1) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int listen_ = -1;
  int fd_ = -1;
  bool closed_ = false;
  std::string port_;
  std::string buffer_;
};

/// TLS on 127.0.0.1 before a plain fake on TargetPort, with the test authority's certificate
/// Name ("server", "wrongname" or "rogue"; see scripts/make-test-ca). Port() is 0 when it
/// did not start.
class TlsFront {
 public:
  TlsFront(const std::string& Name, int TargetPort) {
    const std::filesystem::path& ca = TestCA();
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    const std::vector<std::string> argv = {"/usr/bin/python3", std::string(VOXA_SOURCE_DIR) + "/tests/net/msn_tls_front.py",
                                           (ca / (Name + ".pem")).string(), (ca / (Name + ".key")).string(),
                                           std::to_string(TargetPort)};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Its input stays open while this object lives: it ends with this process, however that ends.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    life_ = in[1];
    // The first line of its output is its port.
    std::string line;
    for (pollfd wait{out[0], POLLIN, 0}; pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) == 1;) {
      char chunk[64];
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      line.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ == 0) ADD_FAILURE() << "the TLS front for " << Name << " did not start";
  }
  ~TlsFront() {
    if (life_ >= 0) ::close(life_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int Port() const { return port_; }
  /// "127.0.0.1:port".
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int life_ = -1;  // the write end of its input
  int port_ = 0;
};

}  // namespace voxa::testing
