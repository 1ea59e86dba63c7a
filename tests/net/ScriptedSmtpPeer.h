// A scripted SMTP peer on 127.0.0.1 for the replies the real test server cannot be made to
// give (AUTH LOGIN without TLS, a "circular relaying" refusal of the final ".", a refusal on
// the first connection only). It accepts connections one after the other, answers each
// command line with what the script returns (empty: close the connection), collects the
// message text between DATA and the final "." and keeps a transcript of the commands.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/LoopbackPeers.h"

namespace voxa::testing {

class ScriptedSmtpPeer {
 public:
  // Script(connection number from 0, command line without CR LF) -> reply line; the greeting
  // is asked for with an empty line.
  using Script = std::function<std::string(int connection, const std::string& line)>;

  explicit ScriptedSmtpPeer(Script script, int connections = 1) : script_(std::move(script)) {
    int port = 0;
    listen_ = BindLoopback(SOCK_STREAM, port);
    ::listen(listen_, 4);
    port_ = std::to_string(port);
    thread_ = std::thread([this, connections] {
      for (int c = 0; c < connections; ++c) {
        pollfd wait{listen_, POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1) return;
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        Serve(c, fd);
        ::close(fd);
      }
    });
  }
  ~ScriptedSmtpPeer() {
    thread_.join();
    ::close(listen_);
  }
  const std::string& Port() const { return port_; }
  // The command lines received, over all connections.
  std::vector<std::string> Commands() const {
    std::lock_guard lock(lock_);
    return commands_;
  }
  // The texts received between DATA and the final ".", as sent (dot-stuffed).
  std::vector<std::string> Data() const {
    std::lock_guard lock(lock_);
    return data_;
  }

  // Accepts a message the ordinary way: 220, 250 to everything, 354 to DATA, 221 to QUIT.
  static std::string Accepting(const std::string& line) {
    if (line.empty()) return "220 peer ready";
    if (line == "DATA") return "354 go ahead";
    if (line == "QUIT") return "221 bye";
    return "250 ok";
  }

 private:
  void Serve(int connection, int fd) {
    std::string pending;
    auto readLine = [&](std::string& line) {
      for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
          line = pending.substr(0, end);
          pending.erase(0, end + 2);
          return true;
        }
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(n));
      }
    };
    std::string reply = script_(connection, "");
    if (reply.empty()) return;
    SendAll(fd, reply + "\r\n");
    std::string line;
    while (readLine(line)) {
      {
        std::lock_guard lock(lock_);
        commands_.push_back(line);
      }
      reply = script_(connection, line);
      if (reply.empty()) return;
      SendAll(fd, reply + "\r\n");
      if (line == "QUIT") return;
      if (line != "DATA" || reply.compare(0, 3, "354") != 0) continue;
      std::string text;
      while (readLine(line) && line != ".") text += line + "\r\n";
      {
        std::lock_guard lock(lock_);
        data_.push_back(text);
        commands_.push_back(".");
      }
      reply = script_(connection, ".");
      if (reply.empty()) return;
      SendAll(fd, reply + "\r\n");
    }
  }

  Script script_;
  int listen_ = -1;
  std::string port_;
  mutable std::mutex lock_;
  std::vector<std::string> commands_;
  std::vector<std::string> data_;
  std::thread thread_;
};

}  // namespace voxa::testing
