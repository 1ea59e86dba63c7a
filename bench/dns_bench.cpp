// The DNS resolver (TXMLDNSResolver: a new identifier per query, the reply matched to it and
// decoded) side by side with a raw UDP floor (one connected socket that sends the same query
// bytes and receives the answers, nothing more), each run 10,000 A queries against a private
// dnsmasq on 127.0.0.1 (scripts/start-dns). Prints the ratio.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "bench/SideBySide.h"
#include "net/DNSResolver.h"
#include "tests/net/DnsServer.h"

namespace voxa {
namespace {

constexpr int kQueries = 10000;
constexpr const char* kName = "host.example.test";

voxa::testing::DnsServer& Server() {
  static auto* server =
      new voxa::testing::DnsServer({"--local=/example.test/", std::string("--host-record=") + kName + ",10.0.0.1"});
  return *server;
}

template <class Body>
void Measure(benchmark::State& state, const char* name, Body body) {
  if (!Server().Running()) {
    state.SkipWithError(("dnsmasq did not start: " + Server().Error()).c_str());
    return;
  }
  bench::Measure(state, name, 0, body);
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_TXMLDNSResolver_A(benchmark::State& state) {
  TXMLDNSResolver resolver;
  if (!resolver.ConnectDNS(Server().Running() ? Server().Address() : "127.0.0.1", false)) {
    state.SkipWithError("cannot connect to dnsmasq");
    return;
  }
  resolver.TimeOut = 2000;
  resolver.QueryTypes = {qtA};
  Measure(state, "resolver", [&] {
    for (int i = 0; i < kQueries; ++i) {
      std::string status;
      resolver.Resolve(kName, status);
      if (!status.empty() || resolver.Results.Count() != 1) {
        state.SkipWithError(("no answer: " + status).c_str());
        return;
      }
    }
  });
}

void BM_raw_UDP_A(benchmark::State& state) {
  TXMLDNSResolver builder;  // only builds the query bytes
  builder.QueryTypes = {qtA};
  builder.BuildQuery(kName);
  const std::string query = builder.Query;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(static_cast<std::uint16_t>(Server().Port()));
  ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
  const timeval wait{2, 0};  // as the resolver's time-out: a lost datagram must not stop the run
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char reply[65536];
  Measure(state, "raw udp", [&] {
    for (int i = 0; i < kQueries; ++i) {
      ::send(fd, query.data(), query.size(), 0);
      if (::recv(fd, reply, sizeof reply, 0) <= 0) {
        state.SkipWithError("no answer");
        return;
      }
    }
  });
  ::close(fd);
}

BENCHMARK(BM_TXMLDNSResolver_A)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_raw_UDP_A)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxa

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  voxa::bench::PrintRatio("resolver / raw UDP, 10,000 A queries", "resolver", "raw udp");
  delete &voxa::Server();
  return 0;
}
