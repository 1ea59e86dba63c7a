// SIGTERM drains the HTTP host: a request in flight when the signal comes is answered to its
// end, no new connection is taken, then the host stops. The stop signals are blocked before
// main, so every thread of the program leaves them to WaitForStopSignal.
// Labels: threads
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/web/HttpHost.h"
#include "server/web/StopSignals.h"
#include "tests/server/CurlFetch.h"

namespace voxa {
namespace {

const bool blocked = [] {
  BlockStopSignals();
  return true;
}();

bool Accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(WebHostStop, SigtermDrainsTheRequestInFlight) {
  ASSERT_TRUE(blocked);
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, released = false;
  THostSettings settings;
  settings.Port = 0;
  settings.Workers = 2;
  THttpHost host(nullptr, settings, [&](const Ref<IXMLRequest>& request) {
    std::unique_lock guard(lock);
    entered = true;
    changed.notify_all();
    changed.wait(guard, [&] { return released; });
    request->SetContent("finished");
  });
  host.Start();
  const std::uint16_t port = host.Port();

  testing::TFetched answer;
  std::thread client([&] { answer = testing::Fetch("http://127.0.0.1:" + std::to_string(port) + "/voxa/Slow"); });
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return entered; });
  }
  ::kill(::getpid(), SIGTERM);
  EXPECT_EQ(WaitForStopSignal(), SIGTERM);
  std::thread stopper([&] { host.Stop(); });
  int tries = 0;  // the host stops listening first
  while (Accepts(port) && ++tries < 100000) std::this_thread::yield();
  EXPECT_FALSE(Accepts(port)) << "the host still takes connections while it drains";
  EXPECT_EQ(host.InFlight(), 1);
  {
    std::lock_guard guard(lock);
    released = true;
  }
  changed.notify_all();
  stopper.join();
  client.join();
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "finished");
  EXPECT_NE(answer.Head.find("Connection: close"), std::string::npos) << answer.Head;
  EXPECT_EQ(host.InFlight(), 0);
}

}  // namespace
}  // namespace voxa
