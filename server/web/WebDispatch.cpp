// The web entry point and the road over the pools of a request's actions.
#include "server/web/WebDispatch.h"

#include <exception>

#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/rtl/Format.h"
#include "request/XMLRequestResponse.h"
#include "server/XMLApplication.h"
#include "server/XMLCollectionPool.h"

namespace voxa {

namespace {

std::string NotFound(const std::string& Action) { return Format("Component \"%s\" not found.", {Action}); }

bool KnowsAction(TXMLApplication& Application, const std::string& Action) {
  std::lock_guard guard(Application.ComponentsLock);
  return Application.ActionPools->IndexOf(Action) >= 0;
}

// The answer to an action that no pool has: 404 with the request's error body, which names the
// action rather than the steps of the road that looked for it.
void AnswerUnknownAction(const Ref<IXMLRequest>& Request, const std::string& Action) {
  Request->ClearErrors();
  try {
    Request->RaiseError("ACTION_NOT_FOUND", NotFound(Action));
  } catch (const std::exception& e) {
    if (const Ref<IXMLRequest2> request = Supports<IXMLRequest2>(Request)) request->SetStatusCode(404);
    SendErrorResponse(Request, e);
  }
}

}  // namespace

std::shared_ptr<TXMLCollectionPool> PoolOfAction(TXMLApplication& Application, const std::string& Action) {
  std::string name;
  {
    std::lock_guard guard(Application.ComponentsLock);
    name = Application.ActionPools->GetValue(Action);
  }
  std::shared_ptr<TXMLCollectionPool> pool = Application.GetPool(name);
  if (!pool) throw Exception("No pool \"" + name + "\" for the action \"" + Action + "\"");
  return pool;
}

void DispatchOnActionPools(TXMLApplication& Application, const Ref<IXMLRequest>& Request) {
  const Ref<IXMLContext> context = Request->GetContext();
  std::string action = context->GetValue("Action");
  TWideStrings run;  // the actions sent to a pool so far (letter case ignored)
  for (;;) {
    run.Add(action);
    bool handled = false;
    Application.GetAvailableXMLCollectionAndDispatchRequest(*PoolOfAction(Application, action), Request, handled);
    const std::string next = context->GetValue("Action");
    if (handled || WideCompareText(next, action) == 0) return;
    if (run.IndexOf(next) >= 0) throw Exception(NotFound(next));
    action = next;
  }
}

TDispatchRequest WebDispatch(TXMLApplication& Application) {
  return [&Application](const Ref<IXMLRequest>& Request) {
    const Ref<IXMLRequest2> request = Supports<IXMLRequest2>(Request);
    Application.LogRequest(request, "RequestStart");
    try {
      DispatchOnActionPools(Application, Request);
      LogInfo(Logger, dynamic_cast<ITraceRequest*>(Request.get()), "RequestSuccess", "");
    } catch (const EVOXAExit& e) {
      const std::string action = Request->GetContext()->GetValue("Action");
      if (KnowsAction(Application, action))
        Application.HandleException(Request, e);
      else
        AnswerUnknownAction(Request, action);
    } catch (const std::exception& e) {
      Application.HandleException(Request, e);
    }
  };
}

}  // namespace voxa
