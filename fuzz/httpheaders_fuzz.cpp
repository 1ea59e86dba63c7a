// HTTP header blocks and chunk sizes: the bytes after the first one are the whole answer of a
// server on 127.0.0.1 (status line, header block, a plain, chunked or gzip body) to a GET of
// the framework's client; the first byte chooses the client's read size and whether it asks
// for gzip. The header block is also searched as the client searches it for its values.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/FuzzInput.h"
#include "net/XMLHTTP.h"
#include "platform/Exception.h"
#include "platform/http/HttpStream.h"

namespace {

// Answers every connection with the current answer and closes it; lives for the whole run.
class AnswerServer {
 public:
  AnswerServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/fuzz";
    std::thread([this] { Serve(); }).detach();
  }
  const std::string& Url() const { return url_; }
  void SetAnswer(std::string answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
  }

 private:
  void Serve() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const timeval wait{0, 100'000};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::string answer;
      {
        std::lock_guard guard(lock_);
        answer = answer_;
      }
      send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      // Half-close, then wait briefly for the client to go, so that no reset cuts the answer.
      shutdown(client, SHUT_WR);
      while (recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      close(client);
    }
  }

  int listener_ = -1;
  std::string url_;
  std::mutex lock_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static AnswerServer server;
  voxa::fuzz::FuzzInput input(Data, Size);
  const std::uint8_t options = input.Byte();
  const std::string answer(input.Rest());

  const std::string_view block = std::string_view(answer).substr(0, answer.find("\r\n\r\n"));
  for (const char* name : {"Content-Length:", "Content-Encoding:", "Location:", "Transfer-Encoding:"})
    voxa::TXMLHTTP::HeaderValue(name, block);

  server.SetAnswer(answer);
  voxa::TXMLHTTP client;
  client.TimeOut = 1000;
  client.ReadChunkSize = 1 + (options & 0x7f) * 97;
  client.GzipDownload = (options & 0x80) != 0;
  try {
    client.Get(server.Url());
    const std::string location = client.QueryInfo(voxa::HTTP_QUERY_LOCATION);
    if (!location.empty()) voxa::ResolveHttpUrl(server.Url(), location);
  } catch (const voxa::Exception&) {
  }
  return 0;
}
