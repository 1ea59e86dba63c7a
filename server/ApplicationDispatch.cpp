// The road of a request through the application server (declared in XMLApplication.h).
// The bodies arrive with the dispatch; until then every entry point says it is not there.
#include "platform/Exception.h"
#include "request/XMLRequestResponse.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {
[[noreturn]] void NotAvailable(const char* Routine) {
  throw Exception(std::string("TXMLApplication.") + Routine + " - not available yet");
}
}  // namespace

void TXMLApplication::GetAvailableXMLCollectionAndDispatchRequest(TXMLCollectionPool&, const Ref<IXMLRequest>&,
                                                                  bool&) {
  NotAvailable("GetAvailableXMLCollectionAndDispatchRequest");
}
void TXMLApplication::XMLCollectionDispatchRequest(TXMLCollection&, const Ref<IXMLRequest>&, bool&) {
  NotAvailable("XMLCollectionDispatchRequest");
}
void TXMLApplication::ExecuteActionComponent(TXMLCollection&, const Ref<IXMLRequest>&, TXMLModule*, bool&,
                                             TComponent*) {
  NotAvailable("ExecuteActionComponent");
}
void TXMLApplication::ResolveAction(const Ref<IXMLRequest>&) { NotAvailable("ResolveAction"); }
void TXMLApplication::ExecuteLocalRequest(const Ref<IXMLRequest>&, const std::string&) {
  NotAvailable("ExecuteLocalRequest");
}
void TXMLApplication::HandleException(const Ref<IXMLRequest>& Request, const std::exception& E) {
  if (dynamic_cast<const EVOXAExit*>(&E)) return;
  SendErrorResponse(Request, E);
}
void TXMLApplication::CheckAuthentication(TXMLCollection&, const Ref<IXMLRequest>&) {
  NotAvailable("CheckAuthentication");
}
void TXMLApplication::CheckAuthorization(TXMLCollection&, TComponent&, const std::string&, const Ref<IXMLRequest>&) {
  NotAvailable("CheckAuthorization");
}

}  // namespace voxa
