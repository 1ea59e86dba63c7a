// voxa-server: the application server's program. `voxa-server --config DIR [--listen ADDR:PORT]`
// creates the application object rooted at DIR, serves HTTP until SIGTERM or SIGINT, then drains
// the requests in flight and exits.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/rtl/Format.h"
#include "request/HostSetup.h"
#include "request/XMLRequestResponse.h"
#include "server/XMLApplication.h"
#include "server/web/HttpHost.h"
#include "server/web/StopSignals.h"

namespace {

using namespace voxa;

constexpr const char* kUsage = "usage: voxa-server --config DIR [--listen ADDR:PORT]\n";

// Until the request dispatch is wired in, every action is unknown: the request's own error
// path answers it with the XML error body and the status 404.
void AnswerUnknownAction(const Ref<IXMLRequest>& Request) {
  const std::string action = Request->GetContext()->GetValue("Action");
  try {
    Request->RaiseError("ACTION_NOT_FOUND", Format("Component \"%s\" not found.", {action}));
  } catch (const std::exception& e) {
    if (const Ref<IXMLRequest2> request = Supports<IXMLRequest2>(Request)) request->SetStatusCode(404);
    SendErrorResponse(Request, e);
  }
}

int Serve(const std::string& configDir, const std::string& listen) {
  BlockStopSignals();  // before any thread starts: the signals come to WaitForStopSignal only
  HostSetup();
  Ref<TXMLApplication> application = MakeRef<TXMLApplication>(configDir);
  SetXMLApplication(application);
  THostSettings settings = ReadHostSettings(application->InitParams);
  if (!listen.empty()) SetListenAddress(settings, listen);
  THttpHost host(application.get(), settings, AnswerUnknownAction);
  host.Start();
  std::printf("voxa-server listening on %s:%u\n", settings.Address.c_str(), static_cast<unsigned>(host.Port()));
  std::fflush(stdout);
  WaitForStopSignal();
  host.Stop();
  SetXMLApplication(nullptr);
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
