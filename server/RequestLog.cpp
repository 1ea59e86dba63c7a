// The request log line: the client, the asynchronous mark and, when asked for, the request's
// fields with hidden and secret values masked and long values cut.
#include <string>

#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "platform/Utf8.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

constexpr int kLoggedFields = 21;
constexpr std::size_t kLoggedValueLength = 128;

}  // namespace

void TXMLApplication::LogRequest(const Ref<IXMLRequest2>& Request, const std::string& Source) {
  if (InitParams->GetServerValue("VOXA_LogRequest") != "1") return;
  std::string line = Request->GetRemoteHost();
  if (Request->GetAsync()) line += " Async";
  if (InitParams->GetServerValue("VOXA_LogRequestParams") == "1") {
    const TWideStrings& fields = Request->GetHTTPFields();
    for (int i = 0; i < fields.GetCount(); ++i) {
      if (i == kLoggedFields) {
        line += " Params[20+] not logged.";
        break;
      }
      const std::string name = fields.GetName(i);
      std::string value = fields.GetValueFromIndex(i);
      if (WideCompareText(name, "InputDoc") == 0 || WideCompareText(name, "VOXA_InputDoc") == 0 ||
          IsHiddenName(name))
        value = "...";
      else if (Utf8Length(value) > kLoggedValueLength)
        value = Utf8Left(value, kLoggedValueLength) + "...";
      line.append(" ").append(name).append("=").append(value);
    }
  }
  LogInfo(Logger, dynamic_cast<ITraceRequest*>(Request.get()), Source, line);
}

}  // namespace voxa
