// HTTP header blocks and chunk sizes: the bytes after the first one are the whole answer of a
// server on 127.0.0.1 (status line, header block, a plain, chunked or gzip body) to a GET of
// the framework's client; the first byte chooses the client's read size and whether it asks
// for gzip. The header block is also searched as the client searches it for its values.
// Library: net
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
#include "tests/net/LoopbackPeers.h"

namespace {

// Answers every connection with the current answer and closes it; lives for the whole run.
class AnswerServer {
 public:
  AnswerServer() {
    int port = 0;
    listener_ = voxa::testing::BindLoopback(SOCK_STREAM, port);
    if (port == 0 || listen(listener_, 16) != 0) std::abort();
    url_ = "http://127.0.0.1:" + std::to_string(port) + "/fuzz";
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
      voxa::testing::ReadHeaderBlock(client);
      std::string answer;
      {
        std::lock_guard guard(lock_);
        answer = answer_;
      }
      voxa::testing::SendAll(client, answer);
      // Half-close, then wait briefly for the client to go, so that no reset cuts the answer.
      shutdown(client, SHUT_WR);
      voxa::testing::ReadUpTo(client, std::string::npos);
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
