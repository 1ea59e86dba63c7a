// The road of a request through the application server (declared in XMLApplication.h): the
// road on one pool, committing or rolling back and closing, sub-requests, the dispatch on a
// borrowed collection, running one action component, unresolved actions and local requests.
// Dynamic databases: DynamicDatabases.cpp; authentication and authorization: ApplicationSecurity.cpp.
#include <set>
#include <string>
#include <utility>

#include "dac/DacDatabase.h"
#include "foundation/FileUtils.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/XSLProc.h"
#include "platform/Exception.h"
#include "platform/ThreadAffinity.h"
#include "server/ApplicationEventsFiring.h"
#include "server/CollectionEventsFiring.h"
#include "server/DynamicDatabases.h"
#include "server/XMLApplication.h"
#include "server/detail/RequestContext.h"
#include "server/XMLCollection.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLApplication";

ITraceRequest* Traced(const Ref<IXMLRequest>& Request) { return dynamic_cast<ITraceRequest*>(Request.get()); }

IXMLRequest2& Request2(const Ref<IXMLRequest>& Request) {
  auto* request = dynamic_cast<IXMLRequest2*>(Request.get());
  if (!request) throw Exception("The request cannot be dispatched");
  return *request;
}

void Debug(const Ref<IXMLRequest>& Request, const std::string& Message) {
  if (LogDebugEnabled.load(std::memory_order_relaxed)) LogDebug(Logger, Traced(Request), kSource, Message);
}

bool StatsOn() { return StatsEnabled.load(std::memory_order_relaxed); }

// The performance counter when statistics are on, else 0 (nothing is recorded then).
std::int64_t NoteCounter() { return StatsOn() ? GetPerformanceCounter() : 0; }

void Record(TStats& Stats, std::int64_t Start) {
  if (Start != 0 && StatsOn()) UpdateStats(Stats, Start);
}

std::string MessageOf(const std::exception& E) {
  const auto* exception = dynamic_cast<const Exception*>(&E);
  return exception ? exception->Message() : std::string(E.what());
}

std::string NotFound(const std::string& Action) { return "Component \"" + Action + "\" not found."; }

// Whether ActionPools has an entry for Action (under ComponentsLock).
bool KnownAction(TXMLApplication& Application, const std::string& Action) {
  std::lock_guard guard(Application.ComponentsLock);
  return Application.ActionPools->IndexOf(Action) >= 0;
}

// Ends what the dispatch left open on every connected database of Collection: after a good
// dispatch the open transaction is committed (unless VOXA_ForceCommit is "0"), after a failed
// one it is rolled back; a database without KeepConnection is closed either way.
void EndDataSources(TXMLApplication& Application, TXMLCollection& Collection, const Ref<IXMLRequest>& Request,
                    bool Succeeded) {
  try {
    const bool commit = Application.InitParams->GetServerValue("VOXA_ForceCommit") != "0";
    for (int i = 0; i < Collection.GetDatabaseCount(); ++i) {
      TDacDatabase* database = Collection.DatabaseByIndex(i);
      if (!database || !database->GetConnected()) continue;
      if (!Succeeded)
        database->Rollback();
      else if (commit)
        database->ForceCommit();
      if (database->GetKeepConnection()) continue;
      try {
        database->Close();
      } catch (const Exception& e) {
        LogError(Logger, Traced(Request), kSource,
                 "ForceCommitAndCloseNeededDataSources - Database.Close: " + e.Message());
      }
    }
  } catch (const Exception& e) {
    LogError(Logger, Traced(Request), kSource,
             "GetAvailableXMLCollectionAndDispatchRequest.ForceCommitAndCloseNeededDataSources - Exception: " +
                 e.Message());
    throw;
  }
}

// Queues the request's sub-requests for asynchronous execution, in order; each runs its own
// Action. A queued one leaves the list, so a later road of the same request (its error page)
// does not queue it again.
void ExecuteSubRequests(TXMLApplication& Application, const Ref<IXMLRequest>& Request) {
  try {
    TXMLRequestList* subRequests = Request2(Request).GetSubRequests();
    while (subRequests && !subRequests->empty()) {
      const Ref<IXMLRequest> request(subRequests->front());
      Application.ExecuteAsync(request, request->GetContext()->GetValue("Action"));
      subRequests->erase(subRequests->begin());
    }
  } catch (const Exception&) {
    Request->LogError("TXMLApplication.GetAvailableXMLCollectionAndDispatchRequest.ExecuteSubRequests");
    throw;
  }
}

// Returns the borrowed collection whichever way the road ends.
class TBorrowedCollection {
 public:
  TBorrowedCollection(TXMLCollectionPool& Pool, const Ref<IXMLRequest>& Request)
      : pool_(Pool), request_(Request), collection_(Pool.GetAvailableXMLCollection(Request)) {
    if (!collection_) throw Exception("XMLCollection is nil");
  }
  ~TBorrowedCollection() {
    try {
      pool_.UnacquireXMLCollection(collection_, request_);
    } catch (const Exception&) {
      // Logged by the pool; the request's own outcome stands.
    }
  }
  TBorrowedCollection(const TBorrowedCollection&) = delete;
  TBorrowedCollection& operator=(const TBorrowedCollection&) = delete;
  TXMLCollection& operator*() const noexcept { return *collection_; }

 private:
  TXMLCollectionPool& pool_;
  const Ref<IXMLRequest>& request_;
  Ref<TXMLCollection> collection_;
};

// Re-initialises the components of every module whose services file changed since it was read
// (only with CheckFileAge on). A failure is logged and ignored: the module keeps what it had.
void CheckXMLServicesFile(TXMLApplication& Application, TXMLCollection& Collection, const Ref<IXMLRequest>& Request) {
  if (!CheckFileAge.load(std::memory_order_relaxed)) return;
  TWideStrings names;
  {
    std::lock_guard guard(Application.ComponentsLock);
    names.Assign(Application.ModuleNames);
  }
  for (int i = 0; i < names.GetCount(); ++i) {
    TXMLModule* module = Collection.ModuleByName(names.Get(i));
    if (!module || module->XMLServicesFileName.empty()) continue;
    try {
      if (GetFileWriteTime(module->XMLServicesFileName) != module->XMLServicesFileTime)
        Collection.InitializeModuleComponents(Request, module);
    } catch (const Exception& e) {
      LogWarning(Logger, Traced(Request), kSource,
                 "XMLCollectionDispatchRequestCheckXMLServicesFile - FileName: " + module->XMLServicesFileName +
                     " - " + e.Message());
    }
  }
}

}  // namespace

// ---- the road on one pool ----

void TXMLApplication::GetAvailableXMLCollectionAndDispatchRequest(TXMLCollectionPool& Pool,
                                                                  const Ref<IXMLRequest>& Request, bool& Handled) {
  TBorrowedCollection collection(Pool, Request);
  // The pool recorded the wait when it handed the collection out.
  const std::int64_t start = NoteCounter();
  bool ended = false;
  bool queued = false;
  try {
    if (auto* thread = dynamic_cast<TXMLCollectionThread*>((*collection).GetDispatchThread()))
      thread->DispatchRequest(Request, Handled);
    else
      XMLCollectionDispatchRequest(*collection, Request, Handled);
    EndDataSources(*this, *collection, Request, true);
    ended = true;
    ExecuteSubRequests(*this, Request);
    queued = true;
    Record(Pool.DispatchStats, start);
  } catch (const std::exception& e) {
    // A failed dispatch commits nothing: what it left open is rolled back.
    if (!ended) {
      try {
        EndDataSources(*this, *collection, Request, false);
      } catch (const Exception&) {
        // Logged; the dispatch's own failure goes on.
      }
    }
    if (!queued) {
      try {
        ExecuteSubRequests(*this, Request);
      } catch (const Exception& queueing) {
        LogError(Logger, Traced(Request), kSource,
                 "GetAvailableXMLCollectionAndDispatchRequest.ExecuteSubRequests - Exception: " + queueing.Message());
      }
    }
    Record(Pool.DispatchStats, start);
    const std::string message = MessageOf(e);
    LogError(Logger, Traced(Request), kSource, "GetAvailableXMLCollectionAndDispatchRequest - Exception: " + message);
    bool handled = false;
    DoCollectionException(*collection, Request, message, handled);
    if (!handled) throw;
  }
}

// ---- the dispatch on a collection ----

void TXMLApplication::XMLCollectionDispatchRequest(TXMLCollection& Collection, const Ref<IXMLRequest>& Request,
                                                   bool& Handled) {
  const bool useScripts = InitParams->GetServerValue("VOXA_UseActiveScript") != "0";
  std::int64_t start = 0;
  bool shared = false;
  bool finished = false;
  // The end of every way out: the shared script objects go and the collection's statistics are taken.
  auto finish = [&] {
    if (std::exchange(finished, true)) return;
    if (shared) {
      Debug(Request, "XMLCollectionDispatchRequest - ReleaseDispatchShared");
      Collection.ReleaseDispatchShared(0);
      Debug(Request, "XMLCollectionDispatchRequest - ReleaseDispatchShared done");
    }
    Record(Collection.DispatchStats, start);
  };
  try {
    Debug(Request, "begin XMLCollectionDispatchRequest");
    if (Collection.ThreadAffinity && !SetCurrentThreadAffinityMask(Collection.ThreadAffinityMask))
      LogWarning(Logger, Traced(Request), kSource,
                 "XMLCollectionDispatchRequest - SetThreadAffinityMask failed for mask " +
                     std::to_string(Collection.ThreadAffinityMask));
    if (Collection.GetNeedToInitialize()) Collection.Initialize(Request, Config, XMLModules);
    Debug(Request, "after NeedToInitialize");
    start = NoteCounter();
    if (useScripts) {
      Collection.RegisterDispatchShared();
      shared = true;
    }
    ConnectDynamicDatabases(*this, Collection, Request);

    bool beforeHandled = false;
    ExecuteXMLCollectionBeforeDispatch(Collection, Request, beforeHandled);
    Debug(Request, "after ExecuteXMLCollectionBeforeDispatch");
    if (beforeHandled) {
      Handled = true;
      finish();
      return;
    }
    CheckAuthentication(Collection, Request);
    Debug(Request, "after CheckAuthentication");
    CheckXMLServicesFile(*this, Collection, Request);
    Debug(Request, "after CheckXMLServicesFile");

    IXMLRequest2& request = Request2(Request);
    IXMLContext2& context = Context2(Request);
    std::string action = context.GetValue("Action");
    if (action.empty()) throw EVOXAExit("BLANK_ACTION_AT_XMLCOLLECTIONDISPATCHREQUEST");
    // What runs next is the server's choice: a NextAction the client sent is dropped, so that it
    // neither runs nor hides the next action a service names.
    if (context.GetValue("NextAction") != context.GetServerValue("NextAction")) context.SetValue("NextAction", "");
    TWideStrings& dispatched = request.GetDispatchedActions();
    dispatched.Clear();
    std::string previous;
    TXMLModule* previousModule = nullptr;
    while (!action.empty() && WideCompareText(action, previous) != 0) {
      Debug(Request, "XMLCollectionDispatchRequest - While RequestPath=" + action);
      if (dispatched.IndexOf(action) >= 0)
        Request->RaiseError("CIRCULAR_DISPATCH_DETECTED",
                            "Current action:" + action + " - Previous actions: " + dispatched.GetCommaText());
      dispatched.Add(action);
      previous = action;
      Handled = false;

      TComponent* component = Collection.ComponentByName(action);
      if (!component) {
        if (KnownAction(*this, action) && InitParams->GetServerValue("VOXA_PoolRedirect") == "1") {
          context.SetValue("Action", action);
          LogInfo(Logger, Traced(Request), kSource, "PoolRedirect From to " + action);
          finish();
          return;
        }
        throw EVOXAExit(NotFound(action));
      }
      // Every action is authorized on its own, the next actions too.
      if (dynamic_cast<TCustomXMLComponent*>(component)) CheckAuthorization(Collection, *component, action, Request);
      Debug(Request, "after CheckAuthorization");

      auto* module = dynamic_cast<TXMLModule*>(component->GetOwner());
      const std::int64_t moduleStart = NoteCounter();
      if (module && module->GetNeedToInitialize()) Collection.InitializeModuleComponents(Request, module);
      if (module && module != previousModule) {
        bool moduleHandled = false;
        ExecuteXMLModuleBeforeDispatch(Collection, Request, *module, moduleHandled);
        Debug(Request, "after ExecuteXMLModuleBeforeDispatch");
        if (moduleHandled) {
          Record(module->Stats, moduleStart);
          finish();
          return;
        }
      }
      previousModule = module;
      context.SetValue("VOXA_SOAPBodyElementName", "tns:" + component->GetName() + "Response");

      Debug(Request, "before ExecuteActionComponent " + action);
      ExecuteActionComponent(Collection, Request, module, Handled, component);
      Debug(Request, "after ExecuteActionComponent " + action);

      action = context.GetServerValue("NextAction");
      context.SetValue("NextAction", "");
      if (module) Record(module->Stats, moduleStart);
      Handled = true;
    }

    if (previousModule) {
      bool afterHandled = false;
      ExecuteXMLModuleAfterDispatch(Collection, Request, *previousModule, afterHandled);
    }
    ExecuteXMLCollectionAfterDispatch(Collection, Request);
    finish();
  } catch (const Exception&) {
    try {
      finish();
    } catch (const Exception&) {
      // The dispatch's own failure is the one to report.
    }
    Request->LogError("TXMLApplication.XMLCollectionDispatchRequest");
    throw;
  }
}

// ---- running one component ----

void TXMLApplication::ExecuteActionComponent(TXMLCollection&, const Ref<IXMLRequest>& Request, TXMLModule*, bool&,
                                             TComponent* Component) {
  auto* action = dynamic_cast<TCustomXMLComponent*>(Component);
  if (!action) throw Exception("Component is not an action component. This should not happen.");
  TStats& stats = action->GetXMLService().ContentStats;
  const bool statsOn = StatsOn();
  const std::int64_t previousMax = statsOn ? stats.Read().Max : 0;
  // A new maximum is reported also when the component fails; the report never fails the request.
  auto reportMax = [&] {
    if (!statsOn || previousMax == 0 || !LogInfoEnabled.load(std::memory_order_relaxed)) return;
    try {
      const std::int64_t max = stats.Read().Max;
      if (max > previousMax)
        LogInfo(Logger, Traced(Request), "MaxCPU",
                "NewMaxCPU[" + GetAverageTime(1, max) + "] OldMaxCPU[" + GetAverageTime(1, previousMax) + "]");
    } catch (const Exception&) {
      // Without a clock base there is no time to write.
    }
  };
  try {
    action->Execute();
  } catch (const Exception&) {
    reportMax();
    throw;
  }
  reportMax();
}

// ---- unresolved actions ----

void TXMLApplication::ResolveAction(const Ref<IXMLRequest>& Request) {
  IXMLContext2& context = Context2(Request);
  std::string action = context.GetValue("Action");
  // Every action tried so far (letter case ignored): handlers mapping A to B and B back to A end.
  std::set<std::string> tried;
  while (!KnownAction(*this, action)) {
    if (!tried.insert(WideUpperCase(action)).second) throw EVOXAExit(NotFound(action));
    bool handled = false;
    std::string newAction = action;
    DoActionNotFound(*this, Request, action, handled, newAction);
    if (!handled || WideCompareText(newAction, action) == 0) throw EVOXAExit(NotFound(action));
    action = newAction;
  }
  context.SetValue("Action", action);
}

// ---- local requests ----

void TXMLApplication::ExecuteLocalRequest(const Ref<IXMLRequest>& Request, const std::string& Action) {
  IXMLRequest2& request = Request2(Request);
  IXMLContext2& context = Context2(Request);
  try {
    if (!Action.empty()) {
      const std::string action = WideUpperCase(Action);
      context.SetValue("Action", action);
      request.SetAction(action);
    }
    context.SetValue("Request.RemoteAddr", "127.0.0.1");
    context.SetValue("Request.RemoteHost", "localhost");
    context.SetValue("NextAction", "");
    context.SetValue("ExceptionAction", "");
    // Run by the server itself: trusted as local by its mark, never by its address.
    request.SetLocal(true);
    request.SetParams(InitParams);
    if (auto* context3 = dynamic_cast<IXMLContext3*>(&context)) context3->SetGlobalParams(GlobalParams);
    LogRequest(Ref<IXMLRequest2>(&request), "RequestStart");

    std::string poolName;
    {
      std::lock_guard guard(ComponentsLock);
      poolName = ActionPools->GetValue(context.GetValue("Action"));
    }
    const std::shared_ptr<TXMLCollectionPool> pool = GetPool(poolName);
    if (!pool) throw Exception("No pool for action " + context.GetValue("Action"));
    bool handled = false;
    GetAvailableXMLCollectionAndDispatchRequest(*pool, Request, handled);
    LogInfo(Logger, Traced(Request), "RequestSuccess", "");
  } catch (const Exception& e) {
    context.SetValue("VOXA_DisplayFormError", "0");
    if (context.GetServerValue("VOXA_RaiseException") != "1") HandleException(Request, e);
  }
}

// ---- security (the full forms come with the security files) ----

}  // namespace voxa
