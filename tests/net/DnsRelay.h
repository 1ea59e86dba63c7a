// A UDP peer on 127.0.0.1 between the resolver and the test DNS server (dnsmasq). For each
// query it runs a script that may relay the real server's answer and send datagrams that no
// real server sends (forged replies, a reply from another port, a server failure). It is a
// scripted fake for those datagrams only; the answers it relays are dnsmasq's.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/LoopbackPeers.h"

namespace voxa::testing {

class DnsRelay {
 public:
  // What a script can do with one query.
  struct Exchange {
    std::string Query;
    std::function<void(const std::string&)> Reply;             // from the relay's address and port
    std::function<void(const std::string&)> ReplyFromOtherPort;
    std::function<std::string()> Forward;                      // dnsmasq's answer to Query
  };
  using Script = std::function<void(Exchange&)>;

  // Relays to the DNS server on 127.0.0.1:upstreamPort (0: none).
  DnsRelay(int upstreamPort, Script script) : script_(std::move(script)) {
    int port = 0;
    fd_ = BindLoopback(SOCK_DGRAM, port);
    port_ = port;
    other_ = BindLoopback(SOCK_DGRAM, port);
    upstream_ = BindLoopback(SOCK_DGRAM, port);
    upstreamAddress_.sin_family = AF_INET;
    upstreamAddress_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    upstreamAddress_.sin_port = htons(static_cast<std::uint16_t>(upstreamPort));
    thread_ = std::thread([this] { Run(); });
  }
  ~DnsRelay() {
    stop_ = true;
    thread_.join();
    for (int fd : {fd_, other_, upstream_}) ::close(fd);
  }
  DnsRelay(const DnsRelay&) = delete;
  DnsRelay& operator=(const DnsRelay&) = delete;

  // "127.0.0.1:port", as a server entry of the resolver.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The queries received so far.
  std::vector<std::string> Queries() const {
    std::lock_guard lock(lock_);
    return queries_;
  }

  // A reply to `query` with its header and question, the flags 0x8180 plus `rcode`, and no records.
  static std::string EmptyReply(const std::string& query, int rcode) {
    std::string reply = query;
    reply[2] = static_cast<char>(0x81);
    reply[3] = static_cast<char>(0x80 | rcode);
    return reply;
  }

 private:
  void Run() {
    char packet[65536];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 20) != 1) continue;
      sockaddr_in client{};
      socklen_t length = sizeof client;
      const ssize_t n = ::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&client), &length);
      if (n <= 0) continue;
      Exchange exchange;
      exchange.Query.assign(packet, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(lock_);
        queries_.push_back(exchange.Query);
      }
      auto sendFrom = [&client](int fd, const std::string& data) {
        ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
      };
      exchange.Reply = [&](const std::string& data) { sendFrom(fd_, data); };
      exchange.ReplyFromOtherPort = [&](const std::string& data) { sendFrom(other_, data); };
      exchange.Forward = [&] {
        ::sendto(upstream_, exchange.Query.data(), exchange.Query.size(), 0,
                 reinterpret_cast<const sockaddr*>(&upstreamAddress_), sizeof upstreamAddress_);
        pollfd answer{upstream_, POLLIN, 0};
        if (::poll(&answer, 1, 5000) != 1) return std::string();
        char reply[65536];
        const ssize_t got = ::recv(upstream_, reply, sizeof reply, 0);
        return got > 0 ? std::string(reply, static_cast<std::size_t>(got)) : std::string();
      };
      script_(exchange);
    }
  }

  Script script_;
  int fd_ = -1, other_ = -1, upstream_ = -1;
  int port_ = 0;
  sockaddr_in upstreamAddress_{};
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

}  // namespace voxa::testing
