// The hook services of an event: the application's hook table names, per event signature, the
// services to run in order; each runs as a sub-request, on the caller's documents or as an action.
// Hooks give no verdict here: the raiser reads the context value its event's convention names.
#include "request/XMLRequest.h"
#include "server/XMLCollection.h"
#include "ziruzud/RequestScopes.h"

namespace voxa {

namespace {

constexpr const char* kContainerName = "VOXA_ContainerName";
constexpr const char* kSkipContainer = "VOXA_SkipContainer";

// Sets the two container values for a hook and puts the previous ones back however it ends.
class TContainerValues {
 public:
  TContainerValues(const Ref<IXMLContext>& Context, const THookItem& Hook)
      : context_(Context),
        container_(Context ? Context->GetValue(kContainerName) : std::string()),
        skip_(Context ? Context->GetValue(kSkipContainer) : std::string()) {
    if (!context_) return;
    context_->SetValue(kContainerName, Hook.ContainerName);
    context_->SetValue(kSkipContainer, Hook.SkipContainer);
  }
  ~TContainerValues() {
    if (!context_) return;
    try {
      context_->SetValue(kContainerName, container_);
      context_->SetValue(kSkipContainer, skip_);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): a destructor cannot report it
    }
  }
  TContainerValues(const TContainerValues&) = delete;
  TContainerValues& operator=(const TContainerValues&) = delete;

 private:
  Ref<IXMLContext> context_;
  std::string container_;
  std::string skip_;
};

}  // namespace

void TXMLCollection::ExecuteHooks(const std::string& EventSignature, const Ref<IXMLCursor>& InputDoc,
                                  const Ref<IXMLCursor>& OutputDoc) {
  IXMLApplication2* application = XMLApplication();
  if (!application) return;
  const THookList hooks = application->FindHooks(EventSignature);
  if (!hooks) return;
  const std::string entry = "TXMLCollection.ExecuteHooks - EventSignature[" + EventSignature + "]";
  try {
    TCallStackEntry signatureEntry(StackTraceEnabled ? Request_.get() : nullptr, entry);
    for (const THookItem& hook : *hooks) RunHook(entry, hook, InputDoc, OutputDoc);
  } catch (const Exception&) {
    if (Request_) Request_->LogError(entry);
    throw;
  }
}

void TXMLCollection::RunHook(const std::string& SignatureEntry, const THookItem& Hook,
                             const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  TCallStackEntry hookEntry(StackTraceEnabled ? Request_.get() : nullptr,
                            SignatureEntry + " Hook[" + Hook.HookName + "]");
  IXMLRequest2* request = Request2();
  const bool debug = request && request->GetDebug();
  TDebugFrame frame(debug ? request : nullptr, "Event", "", "Hooks " + Hook.ServiceName);
  if (Hook.Async) {
    AddSubRequestImpl(Hook.ServiceName);
  } else if (OutputDoc) {
    TContainerValues values(Request_ ? Request_->GetContext() : nullptr, Hook);
    Execute2Impl(Hook.ServiceName, InputDoc, OutputDoc);
  } else {
    ExecuteImpl(Hook.ServiceName);
  }
  if (debug) request->DebugDump(nullptr, Hook.ServiceName, InputDoc, OutputDoc, nullptr, nullptr);
}

}  // namespace voxa
