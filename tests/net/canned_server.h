// A scripted fake HTTP peer on 127.0.0.1 for answers no real server gives on purpose (a body
// shorter than its Content-Length, a damaged gzip body, header names in lower case, a body that
// never ends): it accepts connections one after another, records each request's header block
// and writes the next canned answer as it is, then closes the connection. With a trailer, each
// answer is followed by the trailer again and again (a pause between) until the client leaves.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/LoopbackPeers.h"

namespace voxa::testing {

class CannedServer {
 public:
  explicit CannedServer(std::vector<std::string> answers, std::string trailer = {}, int pauseMs = 0)
      : answers_(std::move(answers)), trailer_(std::move(trailer)), pauseMs_(pauseMs) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  /// The header blocks received so far.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }

 private:
  void Serve() {
    for (const std::string& answer : answers_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const std::string request = ReadHeaderBlock(client);
      {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
      }
      SendAll(client, answer);
      while (!trailer_.empty() && send(client, trailer_.data(), trailer_.size(), MSG_NOSIGNAL) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
      shutdown(client, SHUT_WR);
      ReadUpTo(client, std::string::npos);
      close(client);
    }
  }

  std::vector<std::string> answers_;
  std::string trailer_;
  int pauseMs_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};

}  // namespace voxa::testing
