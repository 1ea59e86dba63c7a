// The XML collection: creation and destruction, the initialisation flags, the caches, the
// objects map, profiling, placeholders, and the members that run services and SOAP operations.
#include "server/XMLCollection.h"

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "foundation/Clock.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/SoapTransfer.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "foundation/XSLProc.h"
#include "request/XMLRequest.h"
#include "server/CollectionThread.h"
#include "server/XMLApplication.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"
#include "ziruzud/DispatchAdapter.h"
#include "ziruzud/RequestScopes.h"
#include "ziruzud/XMLScript.h"

namespace voxa {

namespace {

// Adds Line to the request's error list (nothing without a request).
void LogToRequest(const Ref<IXMLRequest>& Request, const std::string& Line) {
  if (Request) Request->LogError(Line);
}

}  // namespace

// The four maps are made here because the SOAP, cache and profiling members use them without a
// null check. The objects map stays null until GetObjects is first called.
TXMLCollection::TXMLCollection()
    : CreationTime(Now()),
      SoapOperations_(MakeRef<TXMLHashMap>()),
      XMLCache_(MakeRef<TXMLHashMap>()),
      XSLCache_(MakeRef<TXMLHashMap>()),
      ProfileStats_(MakeRef<TXMLHashMap>()) {}

TXMLCollection::~TXMLCollection() {
  EventComponents_.Clear();
  // Connections are closed first, while the modules and queries that may refer to the databases
  // still exist.
  for (int i = 0; i < Databases_.GetCount(); ++i) {
    auto* database = static_cast<TDacDatabase*>(Databases_.GetObject(i));
    try {
      if (database->GetConnected()) database->Close();
    } catch (const Exception&) {
      // A database that cannot close cleanly is freed all the same.
    }
  }
  // Databases made by the configuration have no owner; the modules free their own.
  std::vector<TDacDatabase*> unowned;
  // The ownerless databases are picked out before OwnedModules_ is cleared. Once the modules have
  // freed their own databases, asking one of those for its owner would read freed memory.
  for (int i = 0; i < Databases_.GetCount(); ++i) {
    auto* database = static_cast<TDacDatabase*>(Databases_.GetObject(i));
    if (!database->GetOwner()) unowned.push_back(database);
  }
  // The lookup tables hold plain pointers, so they are emptied before the objects they name are
  // destroyed. The cached queries follow, then the modules, and the ownerless databases go last.
  Components_.clear();
  ComponentIndex_.clear();
  Databases_.Clear();
  Queries_.Clear();
  Modules_.Clear();
  CachedQueries_.clear();
  OwnedModules_.clear();
  for (TDacDatabase* database : unowned) delete database;
  TCustomXMLCollectionThread::CollectionDestroyed(*this);
}

void TXMLCollection::Free() {
  Cleanup();
  // The adapters stay in the list and lose only their target, so whoever still holds one no longer
  // reaches the collection or the request through it.
  for (const Ref<TDispatchAdapter>& adapter : SharedAdapters_) adapter->SetDispatch(nullptr);
  Scripts_.clear();
  Request_ = nullptr;
}

void TXMLCollection::SetXMLRequest(const Ref<IXMLRequest>& Request) { Request_ = Request; }

// ---- flags ----

void TXMLCollection::SetReloadDataSources(bool Value) {
  // The reason is stored before NeedToInitialize_, so another thread that sees the need raised by
  // this call also sees what to reload. Passing false leaves NeedToInitialize_ as it is, since
  // something else may have raised it.
  ReloadDataSources_ = Value;
  if (Value) NeedToInitialize_ = true;
}

void TXMLCollection::SetReloadModules(bool Value) {
  ReloadModules_ = Value;
  if (Value) NeedToInitialize_ = true;
}

// ---- event tables ----

TXMLCollection::TEventMethods& TXMLCollection::EventMethods(TXMLCollectionEvent Event) {
  // The enum value is the array index and is not range-checked, so it must lie below
  // kXMLCollectionEventCount.
  return EventMethods_[static_cast<int>(Event)];
}

TXMLCollection::TScriptEvents& TXMLCollection::ScriptEvents(TXMLCollectionEvent Event) {
  return ScriptEvents_[static_cast<int>(Event)];
}

int TXMLCollection::GetEventMethodCount(TXMLCollectionEvent Event) {
  return static_cast<int>(EventMethods(Event).Methods.size());
}

TMethod TXMLCollection::GetEventMethod(TXMLCollectionEvent Event, int Index) {
  // An index outside the list raises std::out_of_range. A negative one turns into a huge unsigned
  // value and fails the same check.
  return EventMethods(Event).Methods.at(static_cast<std::size_t>(Index));
}

std::string TXMLCollection::GetEventMethodName(TXMLCollectionEvent Event, int Index) {
  // Methods and ModuleNames run in parallel: entry 2 of one belongs to entry 2 of the other, so
  // both must grow and shrink together.
  return EventMethods(Event).ModuleNames.Get(Index);
}

int TXMLCollection::GetScriptEventCount(TXMLCollectionEvent Event) {
  return static_cast<int>(ScriptEvents(Event).Events.size());
}

TScriptEvent TXMLCollection::GetScriptEvent(TXMLCollectionEvent Event, int Index) {
  return ScriptEvents(Event).Events.at(static_cast<std::size_t>(Index));
}

std::string TXMLCollection::GetScriptEventName(TXMLCollectionEvent Event, int Index) {
  return ScriptEvents(Event).ModuleNames.Get(Index);
}

// ---- maps and caches ----

Ref<IXMLContext> TXMLCollection::GetObjects() {
  // The map is made on first use, and later calls return the same one, so values stored by one
  // caller are there for the next.
  if (!Objects_) Objects_ = MakeRef<TXMLHashMap>();
  return Objects_;
}

Ref<IXMLContext> TXMLCollection::GetProfileStats() { return ProfileStats_; }

// The application keeps no document cache of its own, so each collection has its own.
Ref<IXMLContext> TXMLCollection::GetXMLCacheImpl() { return XMLCache_; }

Ref<IXMLContext> TXMLCollection::GetXSLCacheImpl() { return XSLCache_; }

void TXMLCollection::RemoveXMLCacheItemImpl(const std::string& Key) {
  // The key stays in the map with a null object. The IndexOf test keeps an unknown key from being
  // added as an empty entry.
  if (XMLCache_->IndexOf(Key) >= 0) XMLCache_->SetObject(Key, nullptr);
}

Ref<IXMLCursor> TXMLCollection::CreateXMLCursorImpl() { return NewXMLCursor(); }

Ref<IXSLProc> TXMLCollection::CreateXSLProcImpl() { return MakeRef<TXSLProc>(); }

Ref<ISoapOperation> TXMLCollection::GetSoapOperationImpl(const std::string& Name) {
  // The result is null both for an unknown name and for an entry of another type;
  // ExecuteSoapOperationImpl turns that null into an exception.
  return Supports<ISoapOperation>(SoapOperations_->GetObject(Name));
}

// ---- requests ----

void TXMLCollection::AddSubRequestImpl(const std::string& Action) {
  // Request2 also gives null when the attached request lacks the direct interface, so that case
  // raises the same message.
  IXMLRequest2* request = Request2();
  if (!request) throw Exception("TXMLCollection.AddSubRequest - no request is attached");
  request->AddSubRequest(Action);
}

std::string TXMLCollection::ExpandMacrosImpl(const std::string& Text) {
  // Macros are expanded against the request's context, so without a request or an application the
  // text comes back unchanged.
  if (!Request_) return Text;
  IXMLApplication2* application = XMLApplication();
  return application ? application->ExpandMacrosIntf(Text, Request_->GetContext()) : Text;
}

// ---- profiling ----

void TXMLCollection::ProfileBeginImpl(const std::string& Name) {
  if (!CursorStatsEnabled) return;
  // The stack lets ProfileEndImpl work without a name. After Begin "a" and Begin "b", the first
  // End closes "b" and the second closes "a".
  ProfileStack_.push_back(Name);
  Ref<TProfileStats> stats = Supports<TProfileStats>(ProfileStats_->GetObject(Name));
  // The record is made the first time a name is profiled and reused afterwards, so its figures add
  // up over repeated runs.
  if (!stats) {
    stats = MakeRef<TProfileStats>();
    ProfileStats_->SetObject(Name, stats);
  }
  stats->Stats.Start = GetPerformanceCounter();
}

void TXMLCollection::ProfileEndImpl() {
  // An End with no open Begin is ignored; calling back() on an empty vector would be undefined.
  if (!CursorStatsEnabled || ProfileStack_.empty()) return;
  // The name is moved out before pop_back destroys the string that holds it.
  const std::string name = std::move(ProfileStack_.back());
  ProfileStack_.pop_back();
  // A name whose record is no longer in the map is popped without being counted.
  if (const Ref<TProfileStats> stats = Supports<TProfileStats>(ProfileStats_->GetObject(name)))
    UpdateStats(stats->Stats, stats->Stats.Start);
}

// ---- running services ----

TComponent* TXMLCollection::FindActionComponent(const std::string& Name) {
  // FindComponent raises for an unknown name, so this check deals with components of the wrong
  // kind. It is also what makes the unchecked static_cast in the callers valid.
  TComponent* component = FindComponent(Name);
  if (!dynamic_cast<TCustomXMLComponent*>(component))
    throw Exception("Component " + Name + " is not an XMLService");
  return component;
}

void TXMLCollection::ExecuteImpl(const std::string& ServiceName) {
  try {
    static_cast<TCustomXMLComponent*>(FindActionComponent(ServiceName))->Execute();
  } catch (const Exception& e) {
    // The debugger entry is made only for a request in debug mode, while the log line below is
    // written for whatever request is attached.
    if (IXMLRequest2* request = Request2(); request && request->GetDebug())
      request->DebugException("XMLCollection.Execute", "", nullptr, nullptr, nullptr, e.Message());
    LogToRequest(Request_, "TXMLCollection.Execute - XMLService=" + ServiceName);
    // A bare throw passes on the original exception with its type intact; the service name goes to
    // the request's error list instead of the message.
    throw;
  }
}

Ref<IXMLCursor> TXMLCollection::Execute2Impl(const std::string& ServiceName, const Ref<IXMLCursor>& InputDoc,
                                             const Ref<IXMLCursor>& OutputDoc) {
  try {
    return static_cast<TCustomXMLComponent*>(FindActionComponent(ServiceName))->Execute2(InputDoc, OutputDoc);
  } catch (const Exception&) {
    LogToRequest(Request_, "TXMLCollection.Execute2 - XMLService=" + ServiceName);
    throw;
  }
}

void TXMLCollection::ExecuteXMLInstructionImpl(const std::string& ServiceName, const std::string& InstructionName,
                                               const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  // The text is built once, since it serves both as the call-stack entry and as the log line on
  // failure.
  const std::string entry =
      "TXMLCollection.ExecuteXMLInstruction - XMLService=" + ServiceName + " XMLInstruction=" + InstructionName;
  // With tracing off the entry gets a null request. It is declared outside the try block, so it is
  // still open while the handler logs and closes however the method ends.
  TCallStackEntry stackEntry(StackTraceEnabled ? Request_.get() : nullptr, entry);
  try {
    static_cast<TCustomXMLComponent*>(FindActionComponent(ServiceName))
        ->ExecuteInstruction(InstructionName, InputDoc, OutputDoc);
  } catch (const Exception&) {
    LogToRequest(Request_, entry);
    throw;
  }
}

void TXMLCollection::ExecuteSoapOperationImpl(const std::string& Name) {
  TCallStackEntry stackEntry(StackTraceEnabled ? Request_.get() : nullptr,
                             "TXMLCollection.ExecuteSoapOperation - Name=" + Name);
  try {
    const Ref<ISoapOperation> operation = GetSoapOperationImpl(Name);
    // Raised inside the try block, so a missing operation is logged with its name like one that
    // fails while running.
    if (!operation) throw Exception("Cannot find SoapOperation " + Name);
    // The qualified name selects the namespace's free function. Without a request the operation
    // gets a null context.
    voxa::ExecuteSoapOperation(operation, Request_ ? Request_->GetContext() : nullptr);
  } catch (const Exception&) {
    LogToRequest(Request_, "TXMLCollection.ExecuteSoapOperation - SoapOperation=" + Name);
    throw;
  }
}

Ref<IXMLService> TXMLCollection::GetXMLServiceImpl(const std::string& Name) {
  try {
    // The cast gives null for a null pointer as well as for a component of another kind, and the
    // caller receives null in both cases. Use FindXMLServiceImpl where a missing service must
    // raise.
    auto* component = dynamic_cast<TCustomXMLComponent*>(ComponentByName(Name));
    return component ? Ref<IXMLService>(&component->GetXMLService()) : nullptr;
  } catch (const Exception& e) {
    // RaiseWithContext has to throw, because no return statement follows it in this method.
    RaiseWithContext(e, "TXMLCollection.GetXMLService - Name=" + Name);
  }
}

Ref<IXMLService> TXMLCollection::FindXMLServiceImpl(const std::string& Name) {
  try {
    // An exception from this call has already had context added by GetXMLServiceImpl and gets this
    // method's context on top, so the message shows both levels.
    Ref<IXMLService> service = GetXMLServiceImpl(Name);
    if (!service) throw Exception("XMLService \"" + Name + "\" does not exist.");
    return service;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLCollection.FindXMLService - Name=" + Name);
  }
}

}  // namespace voxa
