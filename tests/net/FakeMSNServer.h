// A scripted fake of the instant-messaging servers (notification server and switchboard) on
// 127.0.0.1: no server of this protocol exists as a Debian package. It accepts connections
// one after another; the test reads the client's lines, answers them by hand and can close
// the connection. Raw bytes are sent as given, so tests can split lines across reads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

}  // namespace voxa::testing
