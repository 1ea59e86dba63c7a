// The collection and module events of the road of a request: the four stages of a collection
// event with the stopping rule of each event, and the two module events.
#include "server/CollectionEventsFiring.h"

#include <cstdint>
#include <exception>

#include "foundation/Clock.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "interfaces/IXMLApplication.h"
#include "interfaces/IXMLContext.h"
#include "server/CollectionEvents.h"
#include "server/XMLApplication.h"
#include "server/XMLModule.h"
#include "ziruzud/RequestScopes.h"
#include "ziruzud/ScriptEvents.h"

namespace voxa {

namespace {

// Turns a point of a request's dispatch into calls of the handlers bound to it and folds their
// answers into one flag of the caller. A collection event pairs a constant rule with an entry
// function, which returns at once when HasHandlers finds nothing, else builds the argument object
// and passes both to Fire. Answers travel on two paths: the argument object, which Fire resets
// between stages, and a context value, which TAnswer clears and reads. Module events go through
// ModuleEvent and RunModuleHooks instead, where hooks alone use the context value. Answers of
// scripts and hooks can raise the caller's flag, not lower it.
constexpr const char* kHandled = "VOXA_Handled";
constexpr const char* kByPass = "VOXA_ByPass";

// What sets one collection event apart from the others.
struct TEventRule {
  TXMLCollectionEvent Event;
  const char* Name;                     // the debugger step
  const char* Signature;                // the hooks
  const char* Routine;                  // the head of a failing handler's line
  const char* Answer;                   // the value scripts and hooks report through; null: the event reports nothing
  // A pointer to a member function, so a constant rule can name the getter before there is a
  // collection; Fire applies it to the collection it was given.
  TStats& (IXMLCollection2::*Stats)();  // null: not timed
  bool Scripts = true;                  // the event has a script stage
  bool ScriptEndsEvent = false;         // a script that reports ends the event (no hooks)
  bool ComponentEndsEvent = false;      // a component that reports ends the event
};

// The rules are filled by position, so the order of the fields of TEventRule matters here. The
// flags left out keep their defaults: scripts run, and no single report ends the whole event.
const TEventRule kBeforeDispatch{ceBeforeDispatch,
                                 "BeforeDispatch",
                                 "XMLCollection.BeforeDispatch",
                                 "TXMLApplication.XMLCollectionDispatchRequest.ExecuteXMLCollectionBeforeDispatch",
                                 kHandled,
                                 &IXMLCollection2::GetBeforeDispatchStats};
// With a null Answer here and the null Flag its entry function passes to Fire, no stage can see a
// report, so no loop stops early.
const TEventRule kAfterDispatch{ceAfterDispatch,
                                "AfterDispatch",
                                "XMLCollection.AfterDispatch",
                                "TXMLApplication.XMLCollectionDispatchRequest.ExecuteXMLCollectionAfterDispatch",
                                nullptr,
                                &IXMLCollection2::GetAfterDispatchStats};
const TEventRule kOnAuthenticate{ceOnAuthenticate,
                                 "OnAuthenticate",
                                 "XMLCollection.OnAuthenticate",
                                 "TXMLApplication.CheckAuthentication.DoAuthenticate",
                                 kHandled,
                                 &IXMLCollection2::GetOnAuthenticateStats};
const TEventRule kOnAuthorize{ceOnAuthorize,
                              "OnAuthorize",
                              "XMLCollection.OnAuthorize",
                              "TXMLApplication.CheckAuthorization.DoAuthorize",
                              kHandled,
                              &IXMLCollection2::GetOnAuthorizeStats};
// The two trailing values are Scripts and ScriptEndsEvent: a script that answers by-pass skips the
// hooks, while a component or compiled handler that does so only ends its own stage.
const TEventRule kOnByPass{ceOnByPass,
                           "OnByPass",
                           "XMLCollection.OnByPass",
                           "TXMLApplication.IsByPass.DoByPass",
                           kByPass,
                           &IXMLCollection2::GetOnByPassStats,
                           true,
                           true};
// The trailing false, false, true switch the script stage off and let a component's report end the
// event before the compiled handlers and hooks.
const TEventRule kOnException{ceOnException,
                              "OnException",
                              "XMLCollection.OnException",
                              "TXMLApplication.GetAvailableXMLCollectionAndDispatchRequest.DoException",
                              kHandled,
                              nullptr,
                              false,
                              false,
                              true};

int HookCount(const char* Signature) {
  IXMLApplication2* application = XMLApplication();
  return application ? application->GetHookCount(Signature) : 0;
}

// Components are counted for the collection as a whole, not per event, so one listed component
// makes each event fire. Scripts count only where the rule has a script stage: a collection with
// nothing but OnException scripts has no handlers for OnException.
bool HasHandlers(IXMLCollection2& Collection, const TEventRule& Rule) {
  return Collection.GetEventComponents().GetCount() > 0 || Collection.GetEventMethodCount(Rule.Event) > 0 ||
         (Rule.Scripts && Collection.GetScriptEventCount(Rule.Event) > 0) || HookCount(Rule.Signature) > 0;
}

// The answer of a script or hook: cleared before it runs, then read as a server value, so a
// value the client sent never reports an event handled.
class TAnswer {
 public:
  // Without a request or a name the context stays null; Clear then does nothing and Given answers
  // false, so callers need no check of their own.
  TAnswer(const Ref<IXMLRequest>& Request, const char* Name)
      : context_(Request && Name ? Supports<IXMLContext2>(Request->GetContext()) : nullptr), name_(Name) {}
  void Clear() {
    if (context_) context_->SetValue(name_, "");
  }
  // Exactly "1" counts as a report; an empty value or "True" does not.
  bool Given() { return context_ && context_->GetServerValue(name_) == "1"; }

 private:
  Ref<IXMLContext2> context_;
  const char* name_;
};

// Adds the event's duration to its statistics however the firing ends.
class TEventTiming {
 public:
  // The statistics switch is read once, here, so turning it on or off during an event cannot pair
  // an end with a start that was never taken. start_ is computed from stats_, so stats_ must stay
  // declared before it.
  explicit TEventTiming(TStats* Stats)
      : stats_(Stats && CursorStatsEnabled.load(std::memory_order_relaxed) ? Stats : nullptr),
        start_(stats_ ? NowTicks() : 0) {}
  ~TEventTiming() {
    if (stats_) UpdateStatsTime(*stats_, start_);
  }
  TEventTiming(const TEventTiming&) = delete;
  TEventTiming& operator=(const TEventTiming&) = delete;

 private:
  TStats* stats_;
  std::int64_t start_;
};

// Runs the stages of one collection event. Flag is the argument object's result field (null
// for AfterDispatch); Result the caller's flag, which goes in as the argument's starting value.
template <class Args>
void Fire(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, const TEventRule& Rule,
          void (TCustomXMLCollectionEvents::*Handler)(const Ref<IXMLCollection>&, Args&), Args& e, bool* Flag,
          bool& Result) {
  // Declared first and so destroyed last: the time covers all stages and the closing of the
  // debugger step, also on an early return or an exception.
  TEventTiming timing(Rule.Stats ? &(Collection.*Rule.Stats)() : nullptr);
  IXMLRequest2* request2 = dynamic_cast<IXMLRequest2*>(Request.get());
  // Null unless the request is being debugged; the frames below take this pointer as it is.
  IXMLRequest2* debugger = request2 && request2->GetDebug() ? request2 : nullptr;
  TDebugFrame step(debugger, "Step", "", Rule.Name);
  if (debugger) debugger->DebugDump(nullptr, Rule.Name, nullptr, nullptr, nullptr, nullptr);
  const Ref<IXMLCollection> sender(&Collection);
  const bool incoming = Result;
  const auto reported = [&] { return Flag && *Flag; };
  // Every handler call goes through here, so a failure is logged with its handler's name, as in
  // "TXMLApplication.IsByPass.DoByPass - Hooks". The bare throw passes on the same exception
  // object, which ends the event: later handlers and stages do not run, and Result keeps its
  // incoming value.
  const auto call = [&](const std::string& HandlerName, bool Frame, auto&& Body) {
    TDebugFrame frame(Frame ? debugger : nullptr, "Event", "", HandlerName);
    try {
      Body();
    } catch (const std::exception&) {
      if (Request) Request->LogError(std::string(Rule.Routine) + " - " + HandlerName);
      throw;
    }
  };
  bool handled = false;

  if (Flag) *Flag = incoming;
  TWideStrings& components = Collection.GetEventComponents();
  for (int i = 0; i < components.GetCount(); ++i) {
    // The cast is not checked at run time, so the list must hold nothing but
    // TCustomXMLCollectionEvents objects.
    auto* component = static_cast<TCustomXMLCollectionEvents*>(components.GetObject(i));
    call(component->GetName(), true, [&] { (component->*Handler)(sender, e); });
    if (!reported()) continue;
    if (Rule.ComponentEndsEvent) {
      Result = true;
      return;
    }
    // Remembered apart from the argument's flag, which is reset for the next stage and would lose
    // this report.
    handled = true;
    break;
  }

  // Takes back what the components left in the flag. Example: incoming False and a component sets
  // True; without the reset, a first compiled handler that leaves the flag alone would seem to
  // have reported, and the second would not run.
  if (Flag) *Flag = incoming;
  for (int i = 0; i < Collection.GetEventMethodCount(Rule.Event); ++i) {
    call(Collection.GetEventMethodName(Rule.Event, i), true, [&] {
      // A method that yields no handler for this argument type is passed over without an error.
      if (auto method = Collection.GetEventMethod(Rule.Event, i).template As<TXMLCollectionEventHandler<Args>>())
        method(sender, e);
    });
    if (reported()) {
      handled = true;
      break;
    }
  }

  TAnswer answer(Request, Rule.Answer);
  if (Rule.Scripts) {
    for (int i = 0; i < Collection.GetScriptEventCount(Rule.Event); ++i) {
      const TScriptEvent script = Collection.GetScriptEvent(Rule.Event, i);
      // Cleared for each script, so a "1" left by an earlier stage or by other code is not taken
      // for this script's answer. The incoming flag is not handed to scripts either.
      answer.Clear();
      // The script gets the collection as its one argument; the argument object does not reach it,
      // so fields such as ActionName are not passed here.
      call(Collection.GetScriptEventName(Rule.Event, i) + "." + script.MethodName, true,
           [&] { ScriptInvoke(Ref<IXMLCollection2>(&Collection), script, {Variant(Ref<IDispatch>(sender))}); });
      if (!answer.Given()) continue;
      if (Rule.ScriptEndsEvent) {
        Result = true;
        return;
      }
      handled = true;
      break;
    }
  }

  // Asked again because HasHandlers may have let the event through for another kind of handler.
  if (HookCount(Rule.Signature) > 0) {
    // Cleared once for the whole list and read after the last hook: a hook does not stop those
    // after it, and the value standing at the end decides.
    answer.Clear();
    // The hooks add their own debugger entries.
    call("Hooks", false, [&] { Collection.ExecuteHooks(Rule.Signature, nullptr, nullptr); });
    if (answer.Given()) handled = true;
  }
  // Result is only ever raised. With True incoming it stays True, even when a handler sets its
  // argument to False.
  if (handled) Result = true;
}

// The hooks of a module event; Handled becomes True when one reported it.
void RunModuleHooks(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, const std::string& Signature,
                    bool& Handled) {
  IXMLApplication2* application = XMLApplication();
  // Leaves before the answer is cleared, so without hooks the context value keeps what it held.
  if (!application || application->GetHookCount(Signature) == 0) return;
  TAnswer answer(Request, kHandled);
  answer.Clear();
  Collection.ExecuteHooks(Signature, nullptr, nullptr);
  if (answer.Given()) Handled = true;
}

// Wraps the handler and the hooks of a module event together, so the logged line names the routine
// but not which of the two failed.
template <class Body>
void ModuleEvent(const Ref<IXMLRequest>& Request, const char* Routine, Body&& Run) {
  try {
    Run();
  } catch (const std::exception&) {
    if (Request) Request->LogError(Routine);
    throw;
  }
}

}  // namespace

void ExecuteXMLCollectionBeforeDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, bool& Handled) {
  if (!HasHandlers(Collection, kBeforeDispatch)) return;
  TXMLCollectionBeforeDispatchEventArgs e;
  Fire(Collection, Request, kBeforeDispatch, &TCustomXMLCollectionEvents::DoBeforeDispatch, e, &e.Handled, Handled);
}

void ExecuteXMLCollectionAfterDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request) {
  if (!HasHandlers(Collection, kAfterDispatch)) return;
  TXMLCollectionAfterDispatchEventArgs e;
  // Fire needs a flag to refer to; nothing sets this one, as AfterDispatch has no way to report.
  bool none = false;
  Fire(Collection, Request, kAfterDispatch, &TCustomXMLCollectionEvents::DoAfterDispatch, e, nullptr, none);
}

void DoAuthenticate(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, bool& Handled) {
  if (!HasHandlers(Collection, kOnAuthenticate)) return;
  TAuthenticateEventArgs e;
  Fire(Collection, Request, kOnAuthenticate, &TCustomXMLCollectionEvents::DoAuthenticate, e, &e.Handled, Handled);
}

void DoAuthorize(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, const std::string& ActionName,
                 bool& Handled) {
  if (!HasHandlers(Collection, kOnAuthorize)) return;
  TAuthorizeEventArgs e;
  // Must be set before Fire: one argument object serves all components and compiled handlers, and
  // between stages only its flag is reset.
  e.ActionName = ActionName;
  Fire(Collection, Request, kOnAuthorize, &TCustomXMLCollectionEvents::DoAuthorize, e, &e.Handled, Handled);
}

void DoByPass(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, bool& ByPass) {
  if (!HasHandlers(Collection, kOnByPass)) return;
  TByPassEventArgs e;
  Fire(Collection, Request, kOnByPass, &TCustomXMLCollectionEvents::DoByPass, e, &e.ByPass, ByPass);
}

void DoCollectionException(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, const std::string& Message,
                           bool& Handled) {
  // Gives null for a null request as well as for one without the trace interface.
  ITraceRequest* trace = dynamic_cast<ITraceRequest*>(Request.get());
  const char* source = "TXMLApplication";
  if (LogDebugEnabled)
    LogDebug(Logger, trace, source, "GetAvailableXMLCollectionAndDispatchRequest.DoException - Begin");
  // Fire has already added the failing handler to the request's errors; the catch below writes the
  // message to the trace log and raises again, so "Done" is logged only when the event ended
  // normally.
  try {
    if (HasHandlers(Collection, kOnException)) {
      TXMLCollectionExceptionEventArgs e;
      e.ExceptionMessage = Message;
      Fire(Collection, Request, kOnException, &TCustomXMLCollectionEvents::DoException, e, &e.Handled, Handled);
    }
  } catch (const std::exception& e) {
    if (LogErrorEnabled)
      LogError(Logger, trace, source,
               std::string("GetAvailableXMLCollectionAndDispatchRequest.DoException - Exception: ") + e.what());
    throw;
  }
  if (LogDebugEnabled)
    LogDebug(Logger, trace, source, "GetAvailableXMLCollectionAndDispatchRequest.DoException - Done");
}

void ExecuteXMLModuleBeforeDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, TXMLModule& Module,
                                    bool& Handled) {
  if (!Module.OnBeforeDispatch) return;
  ModuleEvent(Request, "TXMLApplication.XMLCollectionDispatchRequest.ExecuteXMLModuleBeforeDispatch", [&] {
    Module.OnBeforeDispatch(&Module, Handled);
    RunModuleHooks(Collection, Request, Module.GetName() + ".BeforeDispatch", Handled);
  });
}

void ExecuteXMLModuleAfterDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, TXMLModule& Module,
                                   bool& Handled) {
  // Unlike BeforeDispatch, there is no early return for an unassigned handler, because the hooks
  // have to run either way.
  ModuleEvent(Request, "TXMLApplication.XMLCollectionDispatchRequest.ExecuteXMLModuleAfterDispatch", [&] {
    if (Module.OnAfterDispatch) Module.OnAfterDispatch(TXMLApplication::Current(), Handled);
    RunModuleHooks(Collection, Request, Module.GetName() + ".AfterDispatch", Handled);
  });
}

}  // namespace voxa
