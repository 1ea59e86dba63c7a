// Test peers on 127.0.0.1 written straight on POSIX sockets, for the socket tests: a TCP peer
// that accepts one connection and runs a script on it, a silent UDP peer that counts the
// datagrams it gets, and a wait helper. They stand in for the line-protocol servers the
// sockets talk to (no such server runs on this machine).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace voxa::testing {

// Binds a socket of `type` to 127.0.0.1 on a free port; returns the descriptor and sets port.
inline int BindLoopback(int type, int& port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A host name that no lookup finds, refused by the system resolver itself (a label over 63
// bytes) so that no query leaves this machine. It starts with a digit, as names may.
inline const std::string kUnknownHost = "1" + std::string(64, 'x') + ".test";

// A port on 127.0.0.1 that nothing listens on.
inline std::string ClosedPort() {
  int port = 0;
  ::close(BindLoopback(SOCK_STREAM, port));
  return std::to_string(port);
}

// Sends all of `text`.
inline void SendAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes or `count` bytes arrived.
inline std::string ReadUpTo(int fd, std::size_t count) {
  std::string data;
  char chunk[65536];
  while (data.size() < count) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  return data;
}

// Reads until a blank line ends a header block (or the peer stops); what was read.
inline std::string ReadHeaderBlock(int fd) {
  std::string data;
  char chunk[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  return data;
}

// Waits up to 10 s for `done`; true when it came.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Accepts one TCP connection (within 10 s) and runs `script` on it, then closes it.
class TcpPeer {
 public:
  explicit TcpPeer(std::function<void(int fd)> script) {
    int port = 0;
    listen_ = BindLoopback(SOCK_STREAM, port);
    ::listen(listen_, 4);
    port_ = std::to_string(port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd wait{listen_, POLLIN, 0};
      if (::poll(&wait, 1, 10000) != 1) return;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      ::close(fd);
    });
  }
  ~TcpPeer() {
    thread_.join();
    ::close(listen_);
  }
  const std::string& Port() const { return port_; }

 private:
  int listen_ = -1;
  std::string port_;
  std::thread thread_;
};

// A UDP socket that answers nothing and counts what it receives.
class SilentUdpPeer {
 public:
  SilentUdpPeer() {
    int port = 0;
    fd_ = BindLoopback(SOCK_DGRAM, port);
    port_ = std::to_string(port);
    thread_ = std::thread([this] {
      char packet[65536];
      while (!stop_) {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, 20) == 1 && ::recv(fd_, packet, sizeof packet, 0) >= 0) ++received_;
      }
    });
  }
  ~SilentUdpPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  const std::string& Port() const { return port_; }
  int Received() const { return received_; }

 private:
  int fd_ = -1;
  std::string port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

}  // namespace voxa::testing
