// TXMLService: binding its event handlers and firing its events. Handlers of one event run in
// the order compiled handler, script, hooks; BeforeXMLService and OnException stop at the first
// that reports Handled (a script's answer does not keep the hooks from running), the collection's
// ExecuteXMLService at the first event component that sets Skip.
#include <string>

#include "foundation/TraceLog.h"
#include "interfaces/IXMLApplication.h"
#include "platform/Exception.h"
#include "request/XMLRequest.h"
#include "server/CollectionEvents.h"
#include "server/XMLService.h"
#include "server/detail/ServiceSteps.h"
#include "ziruzud/RequestScopes.h"
#include "ziruzud/ScriptEvents.h"

namespace voxa {

namespace {

// The events a script may handle, and those whose compiled handler a definition may name.
constexpr TXMLServiceEvent kScriptEvents[] = {seBeforeXMLService, seBeforeXSL,   seAfterXSL,
                                              seAfterXMLService,  seOnException, seBeforeZIRUzud,
                                              seAfterZIRUzud,     seOnAbort,     seOnCompensate};
// The four instruction events stand only in this list, so no script definition is read for them.
// BindEvents walks the list, and an event added here also needs a case in its switch, or its
// definition is read without binding a handler.
constexpr TXMLServiceEvent kCompiledEvents[] = {
    seBeforeZIRUzud,    seAfterZIRUzud,    seOnAbort,          seOnCompensate, seBeforeInstruction,
    seBeforeInternalInstruction, seAfterInstruction, seAfterInternalInstruction, seBeforeXMLService,
    seBeforeXSL,        seAfterXSL,        seAfterXMLService,  seOnException};

// The service as a script argument.
Variant ServiceArg(TXMLService& Service) {
  // The cast goes through IXMLService first, which settles which IDispatch base of the service is
  // handed out.
  IDispatch& dispatch = static_cast<IXMLService&>(Service);
  return Variant(Ref<IDispatch>(&dispatch));
}

// An exception from outside the Exception hierarchy, such as a std::runtime_error, is reported as
// plain "Exception", so handlers and scripts get a class name in either case.
std::string ExceptionClassName(const std::exception& E) {
  if (const auto* e = dynamic_cast<const Exception*>(&E)) return e->ClassName();
  return "Exception";
}

// The handler a definition names, through the module's finder; none without a finder.
template <class Event>
void Rebind(Event& Handler, const TScriptEvent& Definition, const TFindEventHandler& Finder) {
  // Without a finder this assigns an empty handler and so clears one that was set before. Callers
  // that want to keep the old handler must test the finder themselves.
  Handler = Finder ? Finder(Definition.Module, Definition.MethodName).As<Event>() : Event();
}

}  // namespace

// The common frame of a service event: debugger step and dump, call-stack entry, statistics, and
// the error line (with the debugger's exception node) when a handler fails.
template <class Body>
void TXMLService::FireEvent(TXMLServiceEvent Event, TStats& Stats, const Ref<IXMLCursor>& Document, Body&& Handlers) {
  const char* event = XMLServiceEventName(Event);
  // The name used in the call stack and the error list: an event named BeforeXSL gives
  // "TXMLService.DoBeforeXSL", while seOnException gives "TXMLService.HandleException" without the
  // event name.
  const std::string routine = std::string(Event == seOnException ? "TXMLService.HandleException" : "TXMLService.Do") +
                              (Event == seOnException ? "" : event);
  const Ref<IXMLRequest2> request = AttachedRequest();
  const bool debug = request->GetDebug();
  // A start of 0 means that no time is taken, and both exits then leave Stats alone.
  const std::int64_t start = ServiceStatsStart();
  try {
    // The step and the call-stack entry live inside the try block, so both are already closed when
    // the catch block reports the error.
    TDebugFrame step(debug ? request.get() : nullptr, "Step", "", event);
    if (debug) request->DebugDump(nullptr, event, nullptr, Document, nullptr, nullptr);
    TCallStackEntry entry(StackTraceEnabled.load(std::memory_order_relaxed) ? request.get() : nullptr,
                          Name + " - " + routine);
    Handlers(*request, debug);
  } catch (const std::exception& e) {
    // A failed event counts in the statistics too. The time is taken before the debugger and the
    // error list are served, so their cost is not included.
    if (start) UpdateStatsTime(Stats, start);
    if (debug) request->DebugException(event, "", nullptr, Document, nullptr, e.what());
    request->LogError(routine + " - Name=" + Name);
    throw;
  }
  if (start) UpdateStatsTime(Stats, start);
}

// Hooks answer through the request context, under the signature plus Answer: for a service Orders,
// "Orders.BeforeXMLService.Handled". The value is emptied first, so an answer left by an earlier
// run cannot count, and only the exact text "1" gives true. With a null Answer the hooks still
// run, the context is not written here and the result is false.
bool TXMLService::RunHooks(const std::string& Signature, const char* Answer, const Ref<IXMLCursor>& InputDoc,
                           const Ref<IXMLCursor>& OutputDoc) {
  const std::string& signature = Signature;
  const Ref<IXMLContext> context = AttachedRequest()->GetContext();
  const std::string answer = Answer ? signature + Answer : std::string();
  if (Answer) context->SetValue(answer, "");
  XMLCollection->ExecuteHooks(signature, InputDoc, OutputDoc);
  return Answer && context->GetValue(answer) == "1";
}

void TXMLService::BindEvents(const Ref<IXMLCursor>& Config) {
  IXMLApplication2* application = XMLApplication();
  const auto hooked = [&](TXMLServiceEvent Event) {
    return application && application->GetHookCount(Name + "." + XMLServiceEventName(Event)) > 0;
  };
  // The hook counts are read once, at binding. A hook added later does not change these flags
  // until BindEvents runs again, and an event without handler or script is then skipped by its
  // early return. Without an application all five flags are false.
  HasBeforeXMLServiceHooks = hooked(seBeforeXMLService);
  HasAfterXMLServiceHooks = hooked(seAfterXMLService);
  HasBeforeXSLHooks = hooked(seBeforeXSL);
  HasAfterXSLHooks = hooked(seAfterXSL);
  HasOnExceptionHooks = hooked(seOnException);

  for (TXMLServiceEvent event : kScriptEvents)
    InitEvent(Config, BaseDir, XMLServiceEventName(event), ScriptEvents[event], true);
  for (TXMLServiceEvent event : kCompiledEvents) {
    TScriptEvent& definition = EventDefinitions[event];
    InitEvent(Config, BaseDir, XMLServiceEventName(event), definition, false);
    // An event without a definition keeps whatever handler the component already has.
    if (!definition.IsSet()) continue;
    const TFindEventHandler& finder = OnFindEventHandler;
    switch (event) {
      // The ZIRUzud, abort, compensate and instruction events are rebound without testing the
      // finder, so a definition with no finder clears their handler. The five service events
      // further down differ in this.
      case seBeforeZIRUzud: Rebind(OnBeforeZIRUzud, definition, finder); break;
      case seAfterZIRUzud: Rebind(OnAfterZIRUzud, definition, finder); break;
      case seOnAbort: Rebind(OnAbort, definition, finder); break;
      case seOnCompensate: Rebind(OnCompensate, definition, finder); break;
      case seBeforeInstruction: Rebind(OnBeforeInstruction, definition, finder); break;
      case seBeforeInternalInstruction: Rebind(OnBeforeInternalInstruction, definition, finder); break;
      case seAfterInstruction: Rebind(OnAfterInstruction, definition, finder); break;
      case seAfterInternalInstruction: Rebind(OnAfterInternalInstruction, definition, finder); break;
      // A service event keeps the component's handler when the owner finds no handlers.
      case seBeforeXMLService: if (finder) Rebind(OnBeforeXMLService, definition, finder); break;
      case seBeforeXSL: if (finder) Rebind(OnBeforeXSL, definition, finder); break;
      case seAfterXSL: if (finder) Rebind(OnAfterXSL, definition, finder); break;
      case seAfterXMLService: if (finder) Rebind(OnAfterXMLService, definition, finder); break;
      case seOnException: if (finder) Rebind(OnException, definition, finder); break;
    }
  }
}

// A Skip that is already true on entry passes over all components, yet the hooks still run. They
// can set Skip but not clear it.
void TXMLService::DoExecuteXMLService(bool& Skip, const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  const Ref<IXMLRequest2> request = AttachedRequest();
  const bool traced = StackTraceEnabled.load(std::memory_order_relaxed);
  TWideStrings& components = XMLCollection->GetEventComponents();
  // One args object serves the whole loop, so each component sees what the ones before it left
  // there.
  TExecuteXMLServiceEventArgs args;
  args.Skip = Skip;
  args.Name = Name;
  args.XMLService = Ref<IXMLService>(this);
  for (int i = 0; i < components.GetCount() && !Skip; ++i) {
    // The cast is unchecked: every object in the list must be a TCustomXMLCollectionEvents.
    auto* component = static_cast<TCustomXMLCollectionEvents*>(components.GetObject(i));
    const std::string label = "TXMLService.CreateDocument.DoExecuteXMLService - " + component->GetName();
    try {
      TCallStackEntry entry(traced ? request.get() : nullptr, label);
      TDebugFrame frame(request->GetDebug() ? request.get() : nullptr, "Event", "", component->GetName());
      component->DoExecuteXMLService(Ref<IXMLCollection>(XMLCollection), args);
      // Copied back only after a normal return, and tested by the loop condition before the next
      // component.
      Skip = args.Skip;
    } catch (const std::exception&) {
      request->LogError(label);
      throw;
    }
  }
  if (RunHooks("XMLCollection.OnExecuteXMLService", ".Skip", InputDoc, OutputDoc)) Skip = true;
}

// With no handler, script or hook the method returns before FireEvent: no debugger step, no
// statistics, and HandledFlag stays as the caller set it.
void TXMLService::DoBeforeXMLService(bool& HandledFlag) {
  if (!OnBeforeXMLService && !ScriptEvents[seBeforeXMLService].IsSet() && !HasBeforeXMLServiceHooks) return;
  FireEvent(seBeforeXMLService, BeforeXMLServiceStats, nullptr, [&](IXMLRequest2& Request, bool Debug) {
    // A compiled handler can answer in two ways, through its HandledFlag parameter or through the
    // service's Handled member. The member is set from the flag first, so a value left by an
    // earlier event is not taken for an answer.
    Handled = HandledFlag;
    if (OnBeforeXMLService) {
      TDebugFrame code(Debug ? &Request : nullptr, "Event", "", "Code");
      OnBeforeXMLService(this, Ref<IXMLService>(this), HandledFlag);
      // This leaves only the lambda. Script and hooks are skipped, but FireEvent still completes
      // its statistics.
      if (HandledFlag) return;
      if (Handled) {
        HandledFlag = true;
        return;
      }
    }
    if (ScriptEvents[seBeforeXMLService].IsSet()) {
      TDebugFrame script(Debug ? &Request : nullptr, "Event", "", "Script");
      Handled = HandledFlag;
      ScriptInvoke(XMLCollection, ScriptEvents[seBeforeXMLService], {ServiceArg(*this)});
      // The script's answer replaces the flag in both directions, so a script can turn a true flag
      // back to false. The hooks after it can only set it.
      HandledFlag = Handled;
    }
    if (RunHooks(Name + ".BeforeXMLService", ".Handled", nullptr, nullptr)) HandledFlag = true;
  });
}

// This event has no handled flag, so handler, script and hooks all run unless one throws. They are
// given the same document cursor, so a change made to the document by one is there for the next.
void TXMLService::DoBeforeXSL(const Ref<IXMLCursor>& Document) {
  if (!OnBeforeXSL && !ScriptEvents[seBeforeXSL].IsSet() && !HasBeforeXSLHooks) return;
  FireEvent(seBeforeXSL, BeforeXSLStats, Document, [&](IXMLRequest2& Request, bool Debug) {
    if (OnBeforeXSL) {
      TDebugFrame code(Debug ? &Request : nullptr, "Event", "", "Code");
      OnBeforeXSL(this, Ref<IXMLService>(this), Document);
    }
    if (ScriptEvents[seBeforeXSL].IsSet()) {
      TDebugFrame script(Debug ? &Request : nullptr, "Event", "", "Script");
      ScriptInvoke(XMLCollection, ScriptEvents[seBeforeXSL],
                   {ServiceArg(*this), Variant(Ref<IDispatch>(Document))});
    }
    // The null Answer means nothing is asked of the hooks. The document goes to them as the output
    // document, with no input document.
    RunHooks(Name + ".BeforeXSL", nullptr, nullptr, Document);
  });
}

// Text reaches the compiled handler only; the script gets just the service and the hooks get no
// document.
void TXMLService::DoAfterXSL(const std::string& Text) {
  if (!OnAfterXSL && !ScriptEvents[seAfterXSL].IsSet() && !HasAfterXSLHooks) return;
  FireEvent(seAfterXSL, AfterXSLStats, nullptr, [&](IXMLRequest2& Request, bool Debug) {
    if (OnAfterXSL) {
      TDebugFrame code(Debug ? &Request : nullptr, "Event", "", "Code");
      OnAfterXSL(this, Ref<IXMLService>(this), Text);
    }
    if (ScriptEvents[seAfterXSL].IsSet()) {
      TDebugFrame script(Debug ? &Request : nullptr, "Event", "", "Script");
      ScriptInvoke(XMLCollection, ScriptEvents[seAfterXSL], {ServiceArg(*this)});
    }
    RunHooks(Name + ".AfterXSL", nullptr, nullptr, nullptr);
  });
}

void TXMLService::DoAfterXMLService() {
  if (!OnAfterXMLService && !ScriptEvents[seAfterXMLService].IsSet() && !HasAfterXMLServiceHooks) return;
  // An exception from the handler or the script keeps the later ones from running and passes
  // through FireEvent to the caller.
  FireEvent(seAfterXMLService, AfterXMLServiceStats, nullptr, [&](IXMLRequest2& Request, bool Debug) {
    if (OnAfterXMLService) {
      TDebugFrame code(Debug ? &Request : nullptr, "Event", "", "Code");
      OnAfterXMLService(this, Ref<IXMLService>(this));
    }
    if (ScriptEvents[seAfterXMLService].IsSet()) {
      TDebugFrame script(Debug ? &Request : nullptr, "Event", "", "Script");
      ScriptInvoke(XMLCollection, ScriptEvents[seAfterXMLService], {ServiceArg(*this)});
    }
    RunHooks(Name + ".AfterXMLService", nullptr, nullptr, nullptr);
  });
}

// Unlike the other events there is no early return, because the context's ExceptionAction must be
// looked at even when no handler, script or hook exists. If a handler itself throws, that
// exception leaves here in place of an answer.
void TXMLService::HandleException(const std::exception& E, bool& HandledFlag) {
  FireEvent(seOnException, OnExceptionStats, nullptr, [&](IXMLRequest2& Request, bool Debug) {
    const Ref<IXMLContext> context = Request.GetContext();
    const std::string action = context->GetValue("ExceptionAction");
    // A configured action takes precedence over every handler. With ExceptionAction "ShowError",
    // NextAction becomes "ShowError", VOXA_Exception holds the message, and the exception counts
    // as handled without running handler, script or hooks.
    if (!action.empty()) {
      context->SetValue("VOXA_Exception", E.what());
      context->SetValue("NextAction", action);
      HandledFlag = true;
      return;
    }
    const std::string className = ExceptionClassName(E);
    Handled = HandledFlag;
    if (OnException) {
      TDebugFrame code(Debug ? &Request : nullptr, "Event", "", "Code");
      OnException(this, Ref<IXMLService>(this), className, E.what(), HandledFlag);
      if (HandledFlag) return;
      // Covers a handler that set the service's Handled member and left its parameter false.
      if (Handled) {
        HandledFlag = true;
        return;
      }
    }
    if (ScriptEvents[seOnException].IsSet()) {
      TDebugFrame script(Debug ? &Request : nullptr, "Event", "", "Script");
      ScriptInvoke(XMLCollection, ScriptEvents[seOnException],
                   {ServiceArg(*this), Variant(className), Variant(std::string(E.what()))});
      // Taken over only when the script returns normally; if the flag is false here, a hook can
      // still set it.
      HandledFlag = Handled;
    }
    if (RunHooks(Name + ".OnException", ".Handled", nullptr, nullptr)) HandledFlag = true;
  });
}

}  // namespace voxa
