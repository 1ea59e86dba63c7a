// TXMLService: the output document, its standard blocks and the replay steps.
#include "server/XMLService.h"

#include "platform/Exception.h"

namespace voxa {

namespace {

[[noreturn]] void NotAvailable(const char* Method, const std::string& Name) {
  throw Exception(std::string("TXMLService.") + Method + " - Name=" + Name + ": not available yet");
}

}  // namespace

TOutputDoc TXMLService::CreateOutputDoc(const Ref<IXMLCursor>&, const Ref<IXMLContext>&) {
  NotAvailable("CreateOutputDoc", Name);
}

void TXMLService::AppendVOXA_Params(const Ref<IXMLCursor>&, const Ref<IXMLContext>&) {
  NotAvailable("AppendVOXA_Params", Name);
}

void TXMLService::AddAliases(const Ref<IXMLCursor>&, const Ref<IXMLContext>&) { NotAvailable("AddAliases", Name); }

void TXMLService::AppendRequestSession(const Ref<IXMLCursor>&) { NotAvailable("AppendRequestSession", Name); }

void TXMLService::SaveReplayStep(const Ref<IXMLCursor>&, const Ref<IXMLContext>&) {
  NotAvailable("SaveReplayStep", Name);
}

}  // namespace voxa
