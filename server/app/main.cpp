// voxa-server: the application server's program. `voxa-server --config DIR [--listen ADDR:PORT]`
// starts the server of the configuration folder DIR (TServer), serves HTTP until SIGTERM or
// SIGINT, then drains the requests in flight, runs what is queued asynchronously and exits.
#include <cstdio>
#include <exception>
#include <string>

#include "server/ServerStartup.h"
#include "server/web/StopSignals.h"

namespace {

using namespace voxa;

constexpr const char* kUsage = "usage: voxa-server --config DIR [--listen ADDR:PORT]\n";

int Serve(const std::string& configDir, const std::string& listen) {
  BlockStopSignals();  // before any thread starts: the signals come to WaitForStopSignal only
  TServer server(configDir, listen);
  std::printf("voxa-server listening on %s:%u\n", server.HostSettings().Address.c_str(),
              static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  WaitForStopSignal();
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configDir, listen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--config" || arg == "--listen") && i + 1 < argc) {
      (arg == "--config" ? configDir : listen) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "voxa-server: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (configDir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    return Serve(configDir, listen);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "voxa-server: %s\n", e.what());
    return 1;
  }
}
