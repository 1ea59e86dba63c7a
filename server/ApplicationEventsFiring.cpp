// The application events: one rule for all three, the components of AppEvents and then the
// compiled handlers, each called outside ComponentsLock on a snapshot taken under it.
#include "server/ApplicationEventsFiring.h"

#include <exception>
#include <mutex>
#include <vector>

#include "foundation/WideStrings.h"
#include "server/ApplicationEvents.h"
#include "server/XMLApplication.h"
#include "ziruzud/RequestScopes.h"

namespace voxa {

namespace {

// The handlers of one event as they stood when it fired. The components belong to the
// application's own module instances, which live as long as the application.
struct THandlers {
  struct Component {
    std::string Name;
    TCustomXMLApplicationEvents* Events;
  };
  std::vector<Component> Components;
  std::vector<TMethod> Methods;
  std::vector<std::string> MethodNames;

  bool Empty() const noexcept { return Components.empty() && Methods.empty(); }
};

// Names: the display names of the compiled handlers, when the application keeps them.
THandlers TakeHandlers(TXMLApplication& Application, const std::vector<TMethod>& Methods, const TWideStrings* Names) {
  THandlers handlers;
  std::lock_guard guard(Application.ComponentsLock);
  for (int i = 0; i < Application.AppEvents.GetCount(); ++i)
    if (auto* events = dynamic_cast<TCustomXMLApplicationEvents*>(Application.AppEvents.GetObject(i)))
      handlers.Components.push_back({events->GetName(), events});
  handlers.Methods = Methods;
  for (std::size_t i = 0; i < Methods.size(); ++i) {
    const int index = static_cast<int>(i);
    handlers.MethodNames.push_back(Names && index < Names->GetCount() ? Names->Get(index) : "Code");
  }
  return handlers;
}

// Calls the handlers in order until Ends reports the event ended (True). Prepare sets the
// argument object's in-out values before each call. Debugger: the request in debug mode that
// gets an entry per handler, or null.
template <class Args, class Prepare, class Ends>
bool Fire(TXMLApplication& Application, const Ref<IXMLRequest>& Request, const char* Routine, const THandlers& Handlers,
          void (TCustomXMLApplicationEvents::*Handler)(const Ref<IDispatch>&, Args&), Args& e, Prepare&& PrepareCall,
          Ends&& Ended, IXMLRequest2* Debugger) {
  const Ref<IDispatch> sender(&Application);
  const auto call = [&](const std::string& Name, auto&& Body) {
    TDebugFrame frame(Debugger, "Event", "", Name);
    PrepareCall(e);
    try {
      Body();
    } catch (const std::exception&) {
      if (Request) Request->LogError(std::string(Routine) + " - " + Name);
      throw;
    }
    return Ended(e);
  };
  for (const auto& component : Handlers.Components)
    if (call(component.Name, [&] { (component.Events->*Handler)(sender, e); })) return true;
  for (std::size_t i = 0; i < Handlers.Methods.size(); ++i) {
    const TMethod& method = Handlers.Methods[i];
    if (call(Handlers.MethodNames[i], [&] {
          if (auto handler = method.As<TXMLApplicationEventHandler<Args>>()) handler(sender, e);
        }))
      return true;
  }
  return false;
}

}  // namespace

void DoActionNotFound(TXMLApplication& Application, const Ref<IXMLRequest>& Request, const std::string& Action,
                      bool& Handled, std::string& NewAction) {
  Handled = false;
  const THandlers handlers = TakeHandlers(Application, Application.OnActionNotFound, &Application.ActionNotFoundNames);
  if (handlers.Empty()) return;
  TActionNotFoundEventArgs e;
  e.Action = Action;
  const bool ended = Fire(
      Application, Request, "TXMLApplication.DoActionNotFound", handlers,
      &TCustomXMLApplicationEvents::DoActionNotFound, e,
      [](TActionNotFoundEventArgs& Args) {
        Args.Handled = false;
        Args.NewAction.clear();
      },
      [&](const TActionNotFoundEventArgs& Args) {
        return Args.Handled && WideCompareText(Args.NewAction, Action) != 0;
      },
      nullptr);
  if (!ended) return;
  Handled = true;
  NewAction = e.NewAction;
}

void DoEnqueueAsyncRequest(TXMLApplication& Application, const Ref<IXMLRequest>& Request, bool& Handled) {
  const THandlers handlers = TakeHandlers(Application, Application.OnEnqueueAsyncRequest, &Application.OnEnqueueAsyncRequestNames);
  if (handlers.Empty()) return;
  TEnqueueAsyncRequestEventArgs e;
  const bool incoming = Handled;
  if (Fire(
          Application, Request, "TXMLApplication.ExecuteAsync.DoEnqueueAsyncRequest", handlers,
          &TCustomXMLApplicationEvents::DoEnqueueAsyncRequest, e,
          [&](TEnqueueAsyncRequestEventArgs& Args) { Args.Handled = incoming; },
          [](const TEnqueueAsyncRequestEventArgs& Args) { return Args.Handled; }, nullptr))
    Handled = true;
}

void DoApplicationException(TXMLApplication& Application, const Ref<IXMLRequest>& Request, const std::string& Message,
                            bool& Handled) {
  const THandlers handlers = TakeHandlers(Application, Application.OnException, &Application.OnExceptionNames);
  if (handlers.Empty()) return;
  IXMLRequest2* request2 = dynamic_cast<IXMLRequest2*>(Request.get());
  IXMLRequest2* debugger = request2 && request2->GetDebug() ? request2 : nullptr;
  TDebugFrame step(debugger, "Step", "", "OnException");
  if (debugger) debugger->DebugDump(nullptr, "OnException", nullptr, nullptr, nullptr, nullptr);
  TXMLApplicationOnExceptionEventArgs e;
  e.ExceptionMessage = Message;
  const bool incoming = Handled;
  if (Fire(
          Application, Request, "TXMLApplication.HandleException.DoException", handlers,
          &TCustomXMLApplicationEvents::DoException, e,
          [&](TXMLApplicationOnExceptionEventArgs& Args) { Args.Handled = incoming; },
          [](const TXMLApplicationOnExceptionEventArgs& Args) { return Args.Handled; }, debugger))
    Handled = true;
}

}  // namespace voxa
