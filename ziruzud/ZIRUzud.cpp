// The gram: preparation of the instruction tree, the run with its transactions and events, and
// the calls that run instructions.
#include "ziruzud/ZIRUzud.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "dac/DacDatabase.h"
#include "foundation/Clock.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "interfaces/IXMLApplication.h"
#include "platform/rtl/SysUtils.h"
#include "request/XMLRequest.h"
#include "ziruzud/InstructionRegistry.h"
#include "ziruzud/ScriptEvents.h"
#include "ziruzud/XMLInstruction.h"

namespace voxa {

namespace {

// The event names, in TZIRUzudEvent order.
constexpr const char* kEventNames[kZIRUzudEventCount] = {"AfterZIRUzud", "BeforeZIRUzud", "OnAbort", "OnCompensate"};
// The routine of each event, as call-stack entries and error lines name it.
constexpr const char* kEventRoutines[kZIRUzudEventCount] = {"TZIRUzud.DoAfterZIRUzud", "TZIRUzud.DoBeforeZIRUzud",
                                                            "TZIRUzud.HandleAbort", "TZIRUzud.HandleCompensate"};

// Undoes one push on the request's call stack or debugger stack when it goes.
class StackPush {
 public:
  using Undo = void (IXMLRequest2::*)();
  StackPush(Ref<IXMLRequest2> Request, Undo Pop) : request_(std::move(Request)), pop_(Pop) {}
  StackPush(const StackPush&) = delete;
  StackPush& operator=(const StackPush&) = delete;
  ~StackPush() {
    if (!request_) return;
    try {
      ((*request_).*pop_)();
    } catch (const std::exception&) {
      // A failing pop leaves one item too many; the failure in flight, if any, matters more.
    }
  }

 private:
  Ref<IXMLRequest2> request_;
  Undo pop_;
};

// A call-stack entry of the request until the result goes, when stack traces are on.
StackPush CallStackEntry(const Ref<IXMLRequest2>& Request, const std::string& Label) {
  if (!Request || !StackTraceEnabled.load(std::memory_order_relaxed)) return StackPush(nullptr, nullptr);
  Request->PushCallStack(Label);
  return StackPush(Request, &IXMLRequest2::PopCallStack);
}

// A debugger stack item until the result goes, when the request is debugged.
StackPush DebugStackItem(const Ref<IXMLRequest2>& Request, const std::string& ClassName, const std::string& Name) {
  if (!Request || !Request->GetDebug()) return StackPush(nullptr, nullptr);
  Request->DebugStack(ClassName, "", Name, false, false);
  return StackPush(Request, &IXMLRequest2::DebugUnstack);
}

// Makes Request the gram's running request while it lives; the previous one comes back after.
class RunningRequest {
 public:
  RunningRequest(Ref<IXMLRequest2>& Slot, Ref<IXMLRequest2> Request)
      : slot_(Slot), previous_(std::exchange(Slot, std::move(Request))) {}
  RunningRequest(const RunningRequest&) = delete;
  RunningRequest& operator=(const RunningRequest&) = delete;
  ~RunningRequest() { slot_ = std::move(previous_); }

 private:
  Ref<IXMLRequest2>& slot_;
  Ref<IXMLRequest2> previous_;
};

// Adds a sample to Stats from Start, when statistics are on.
void Sample(TStats& Stats, std::int64_t Start) {
  if (Start) UpdateStatsTime(Stats, Start);
}

std::int64_t StartTicks() { return CursorStatsEnabled.load(std::memory_order_relaxed) ? NowTicks() : 0; }

void LogDebugText(const std::string& Message) {
  if (LogDebugEnabled.load(std::memory_order_relaxed)) LogDebug(Logger.load(), nullptr, "TZIRUzud", Message);
}

void LogErrorText(const std::string& Message) {
  if (LogErrorEnabled.load(std::memory_order_relaxed)) LogError(Logger.load(), nullptr, "TZIRUzud", Message);
}

void RecordError(const Ref<IXMLRequest2>& Request, const std::string& Line) {
  if (Request) Request->LogError(Line);
}

// Closes a database whose transaction state is unknown, so that no later request inherits it.
void CloseQuietly(TDacDatabase& Database) {
  try {
    Database.Close();
  } catch (const std::exception&) {
    // Closing is the last resort; nothing is left to do when it fails too.
  }
}

}  // namespace

TZIRUzud::TZIRUzud() : Root(std::make_unique<TXMLInstructions>()), self_(this) {}

TZIRUzud::~TZIRUzud() = default;

void TZIRUzud::Free() {
  // The gram lives until Free returns or raises, even when this was its last reference.
  const Ref<TZIRUzud> self = std::move(self_);
  try {
    UnPrepare();
  } catch (const Exception& e) {
    RaiseWithContext(e, "TZIRUzud.Destroy - Name=" + Name);
  }
}

void TZIRUzud::UnPrepare() {
  try {
    Root->Clear();
    DataSources.Clear();
    XMLCollection = nullptr;
  } catch (const Exception&) {
    RecordError(Request(), Where("TZIRUzud.UnPrepare"));
    throw;
  }
}

Ref<IXMLRequest2> TZIRUzud::Request() {
  if (running_) return running_;
  if (!XMLCollection) return nullptr;
  return Supports<IXMLRequest2>(XMLCollection->GetXMLRequest());
}

std::string TZIRUzud::Where(const char* Method) const {
  return std::string(Method) + " - Name=" + Name + " - FileName=" + FileName;
}

// --- data sources ---

void TZIRUzud::RegisterDataSource(const std::string& Source) {
  for (int i = 0; i < DataSources.GetCount(); ++i)
    if (SameText(DataSources.Get(i), Source)) return;
  DataSources.Add(Source);
}

void TZIRUzud::RegisterDataSources(const TZIRUzud& Other) {
  for (int i = 0; i < Other.DataSources.GetCount(); ++i) RegisterDataSource(Other.DataSources.Get(i));
}

std::vector<TDacDatabase*> TZIRUzud::Databases() {
  std::vector<TDacDatabase*> databases;
  if (!XMLCollection) return databases;
  for (int i = 0; i < DataSources.GetCount(); ++i) {
    TDacDatabase* database = XMLCollection->DatabaseByName(DataSources.Get(i));
    // The default source and its own name are one database: one transaction.
    if (database && std::find(databases.begin(), databases.end(), database) == databases.end())
      databases.push_back(database);
  }
  return databases;
}

void TZIRUzud::StartTransactions(const std::vector<TDacDatabase*>& Databases) {
  const Ref<IXMLRequest2> request = Request();
  const StackPush entry = CallStackEntry(request, "TZIRUzud.Process.StartTransactions");
  for (TDacDatabase* database : Databases) {
    const std::string& source = database->GetName();
    try {
      if (!database->GetConnected()) {
        try {
          const StackPush open = CallStackEntry(request, "Before Database.Open - " + source);
          database->Open();
        } catch (const Exception&) {
          RecordError(request, "TZIRUzud.Process.StartTransactions - Open DataSource - DataSource=" + source);
          throw;
        }
      }
      const StackPush start = CallStackEntry(request, "Before Database.StartTransaction - " + source);
      database->StartTransaction();
    } catch (const Exception&) {
      RecordError(request, "TZIRUzud.Process.StartTransactions - DataSource=" + source);
      throw;
    }
  }
}

void TZIRUzud::CommitTransactions(const std::vector<TDacDatabase*>& Databases) {
  const Ref<IXMLRequest2> request = Request();
  std::size_t failed = Databases.size();
  std::exception_ptr failure;
  {
    const StackPush entry = CallStackEntry(request, "TZIRUzud.Process.CommitTransactions");
    for (std::size_t i = 0; i < Databases.size() && !failure; ++i) {
      try {
        Databases[i]->Commit();
      } catch (const Exception&) {
        RecordError(request, "TZIRUzud.Process.CommitTransactions - DataSource=" + Databases[i]->GetName());
        failure = std::current_exception();
        failed = i;
      }
    }
  }
  if (!failure) return;
  // Nothing was stored where the commit failed: the sources not yet committed are rolled back,
  // the compensation and abort events run, and the run fails with the commit's error.
  RollbackTransactions(Databases, failed);
  FireAfterFailure(zeOnAbort);
  std::rethrow_exception(failure);
}

void TZIRUzud::CommitAfterFailure(const std::vector<TDacDatabase*>& Databases) {
  const StackPush entry = CallStackEntry(Request(), "TZIRUzud.Process.CommitTransactions");
  for (TDacDatabase* database : Databases) {
    try {
      database->Commit();
    } catch (const std::exception&) {
      // After a failure the transactions were rolled back; an error here changes nothing.
    }
  }
}

void TZIRUzud::RollbackTransactions(const std::vector<TDacDatabase*>& Databases, std::size_t From) {
  const StackPush entry = CallStackEntry(Request(), "TZIRUzud.Process.RollbackTransactions");
  for (std::size_t i = From; i < Databases.size(); ++i) {
    try {
      Databases[i]->Rollback();
    } catch (const std::exception&) {
      CloseQuietly(*Databases[i]);
    }
  }
  FireAfterFailure(zeOnCompensate);
}

// --- preparation ---

void TZIRUzud::Prepare(const Ref<IXMLCollection2>& Collection, const Ref<IXMLCursor>& RootElement) {
  try {
    // A tree of an earlier preparation goes first, and a failure below leaves none behind: the
    // new tree is built apart and takes Root's place only when it is complete.
    Root->Clear();
    DataSources.Clear();
    XMLCollection = Collection;
    if (RootElement) {
      Name = RootElement->GetValue("@name");
      if (Name.empty()) Name = RootElement->GetValue("@Name");
      for (TZIRUzudEvent event : {zeBeforeZIRUzud, zeAfterZIRUzud, zeOnAbort, zeOnCompensate})
        if (!ScriptEvents[event].IsSet()) InitEvent(RootElement, BasePath, kEventNames[event], ScriptEvents[event], true);
      std::unique_ptr<TXMLInstructions> tree = BuildXMLInstructions(Ref<IZIRUzud2>(this), RootElement);
      if (tree) Root = std::move(tree);
    }
    IXMLApplication2* application = XMLApplication();
    for (int event = 0; event < kZIRUzudEventCount; ++event)
      HookFlags[event] = application && application->GetHookCount(EventPrefix + "." + kEventNames[event]) > 0;
    if (Name.empty()) Name = EventPrefix;
    if (DataSources.GetCount() == 0 && RootElement) RegisterDataSource("");
  } catch (const Exception&) {
    // The sources the instructions built so far registered have no tree to run for.
    DataSources.Clear();
    RecordError(Request(), Where("TZIRUzud.Prepare"));
    throw;
  }
}

// --- the run ---

void TZIRUzud::ProcessImpl(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  const std::int64_t start = StartTicks();
  const Ref<IXMLRequest2> request = Request();
  std::exception_ptr failure;
  {
    RunningRequest running(running_, request);
    const StackPush entry = CallStackEntry(request, "TZIRUzud.Process");
    Input = InputDoc;
    Output = OutputDoc;
    std::vector<TDacDatabase*> databases;
    try {
      databases = Databases();
      StartTransactions(databases);
      bool skip = false;
      FireEvent(zeBeforeZIRUzud, skip);
      if (!skip) {
        ProcessXMLInstructions(*Root, request ? request->GetContext() : nullptr, Input, Output);
        FireEvent(zeAfterZIRUzud, skip);
      }
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    if (failure) {
      RollbackTransactions(databases, 0);
      FireAfterFailure(zeOnAbort);
      CommitAfterFailure(databases);
    } else {
      try {
        CommitTransactions(databases);
      } catch (const std::exception&) {
        failure = std::current_exception();
      }
    }
  }
  Sample(ProcessStats, start);
  if (!failure) return;
  RecordError(request, Where("TZIRUzud.Process"));
  std::rethrow_exception(failure);
}

// --- gram events ---

bool TZIRUzud::HasCompiledHandler(TZIRUzudEvent Event) const noexcept {
  switch (Event) {
    case zeAfterZIRUzud:
      return static_cast<bool>(OnAfterZIRUzud);
    case zeBeforeZIRUzud:
      return static_cast<bool>(OnBeforeZIRUzud);
    case zeOnAbort:
      return static_cast<bool>(OnAbort);
    case zeOnCompensate:
      return static_cast<bool>(OnCompensate);
  }
  return false;
}

void TZIRUzud::FireEvent(TZIRUzudEvent Event, bool& SkipFlag) {
  const char* event = kEventNames[Event];
  const Ref<IXMLRequest2> request = Request();
  const bool debug = request && request->GetDebug();
  const StackPush step = DebugStackItem(request, "Step", event);
  if (debug) request->DebugDump(nullptr, event, Input, Output, nullptr, nullptr);
  if (!HasCompiledHandler(Event) && !ScriptEvents[Event].IsSet() && !HookFlags[Event]) return;
  const bool wholeEvent = Event == zeOnAbort || Event == zeOnCompensate;
  const std::int64_t start = wholeEvent ? StartTicks() : 0;
  try {
    const StackPush entry = CallStackEntry(request, Where(kEventRoutines[Event]));
    RunHandlers(Event, SkipFlag, request);
  } catch (const std::exception& e) {
    if (!wholeEvent && debug) request->DebugException(event, "", nullptr, Output, nullptr, e.what());
    RecordError(request, Where(kEventRoutines[Event]));
    if (!wholeEvent) LogErrorText(Name + " Do" + event + " Exception: " + e.what());
    if (wholeEvent) Sample(Event == zeOnAbort ? OnAbortStats : OnCompensateStats, start);
    throw;
  }
  if (wholeEvent) Sample(Event == zeOnAbort ? OnAbortStats : OnCompensateStats, start);
}

void TZIRUzud::RunHandlers(TZIRUzudEvent Event, bool& SkipFlag, const Ref<IXMLRequest2>& request) {
  const char* event = kEventNames[Event];
  const bool before = Event == zeBeforeZIRUzud;
  const bool perHandler = Event == zeBeforeZIRUzud || Event == zeAfterZIRUzud;
  TStats& stats = before ? BeforeZIRUzudStats : AfterZIRUzudStats;
  const bool debug = request && request->GetDebug();
  if (before) Skip = SkipFlag;

  if (HasCompiledHandler(Event)) {
    const std::int64_t start = perHandler ? StartTicks() : 0;
    const StackPush code = DebugStackItem(request, "Event", "Code");
    const Ref<IZIRUzud> gram(this);
    switch (Event) {
      case zeBeforeZIRUzud:
        OnBeforeZIRUzud(this, gram, Input, Output, SkipFlag);
        break;
      case zeAfterZIRUzud:
        OnAfterZIRUzud(this, gram, Input, Output);
        break;
      case zeOnAbort:
        OnAbort(this, gram, Input, Output);
        break;
      case zeOnCompensate:
        OnCompensate(this, gram, Input, Output);
        break;
    }
    if (debug) request->DebugDump(nullptr, event, Input, Output, nullptr, nullptr);
    Sample(stats, start);
  }
  if (before) {
    if (SkipFlag) return;
    // The handler may have set Skip through the gram's interface.
    if (Skip) {
      SkipFlag = true;
      return;
    }
  }

  if (ScriptEvents[Event].IsSet()) {
    const std::int64_t start = perHandler ? StartTicks() : 0;
    const StackPush script = DebugStackItem(request, "Event", "Script");
    if (before) Skip = SkipFlag;
    if (perHandler) LogDebugText(Name + " Do" + event + " Script");
    ScriptInvoke(XMLCollection, ScriptEvents[Event],
                 {Variant(Ref<IDispatch>(static_cast<IZIRUzud*>(this))), Variant(Ref<IDispatch>(Input)),
                  Variant(Ref<IDispatch>(Output))});
    if (before) SkipFlag = Skip;
    if (debug) request->DebugDump(nullptr, event, Input, Output, nullptr, nullptr);
    Sample(stats, start);
  }

  const std::string signature = EventPrefix + "." + event;
  const std::string skipName = signature + ".Skip";
  const Ref<IXMLContext> context = before && request ? request->GetContext() : nullptr;
  if (context) context->SetValue(skipName, "");
  XMLCollection->ExecuteHooks(signature, Input, Output);
  if (context && context->GetValue(skipName) == "1") SkipFlag = true;
}

void TZIRUzud::FireAfterFailure(TZIRUzudEvent Event) {
  try {
    bool unused = false;
    FireEvent(Event, unused);
  } catch (const std::exception&) {
    // Recorded by the event; the roll-back, the other event and the final commit still run,
    // and the run fails with its first error.
  }
}

// --- running instructions ---

void TZIRUzud::ProcessXMLInstructions(TXMLInstructions& Instructions, const Ref<IXMLContext>&,
                                      const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  const Ref<IXMLRequest2> request = Request();
  const StackPush entry = CallStackEntry(request, "TZIRUzud.ProcessXMLInstructions");
  try {
    for (int i = 0; i < Instructions.GetCount(); ++i) {
      if (request) request->CheckKilled("TZIRUzud.ProcessXMLInstructions");
      ExecuteXMLInstruction(Ref<IXMLInstruction>(&Instructions.GetItem(i)), InputDoc, OutputDoc);
    }
  } catch (const std::exception&) {
    RecordError(request, Where("TZIRUzud.ProcessXMLInstructions"));
    throw;
  }
}

void TZIRUzud::ExecuteXMLInstruction(const Ref<IXMLInstruction>& Instruction, const Ref<IXMLCursor>& InputDoc,
                                     const Ref<IXMLCursor>& OutputDoc) {
  if (!Instruction) return;
  const Ref<IXMLRequest2> request = Request();
  if (request) request->CheckKilled("TZIRUzud.ExecuteXMLInstruction");
  const bool traced = request && StackTraceEnabled.load(std::memory_order_relaxed);
  const StackPush entry = CallStackEntry(traced ? request : nullptr,
                       traced ? "TZIRUzud.ExecuteXMLInstruction - " + Instruction->Get_Operation() + " " +
                                    Instruction->Get_Name()
                              : std::string());
  // The context is restored only when it was saved here, so that an instruction that turns
  // PreserveContext on while it runs cannot take a context saved by someone else.
  const bool saved = request && Instruction->Get_PreserveContext();
  if (saved) request->SaveContext();
  try {
    Instruction->Process(request ? request->GetContext() : nullptr, InputDoc, OutputDoc);
  } catch (const std::exception&) {
    if (saved) request->RestoreContext();
    throw;
  }
  if (saved) request->RestoreContext();
}

void TZIRUzud::ProcessXMLInstructionImpl(const Ref<IXMLInstruction>& Instruction, const Ref<IXMLCursor>& InputDoc,
                                         const Ref<IXMLCursor>& OutputDoc) {
  try {
    RunningRequest running(running_, Request());
    Input = InputDoc;
    Output = OutputDoc;
    ExecuteXMLInstruction(Instruction, Input, Output);
  } catch (const std::exception&) {
    RecordError(Request(), Where("TZIRUzud.ProcessXMLInstruction") + " - XMLInstruction=" +
                               (Instruction ? Instruction->Get_Name() : std::string()));
    throw;
  }
}

Ref<IXMLInstruction> TZIRUzud::FindInstructionImpl(const std::string& Path) {
  TXMLInstructions* level = Root.get();
  TXMLInstruction* found = nullptr;
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = Path.find('.', from);
    const std::string part = Path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (!level) return nullptr;
    const int index = level->IndexOf(part);
    if (index < 0) return nullptr;
    found = &level->GetItem(index);
    if (dot == std::string::npos) break;
    level = found->Children.get();
    from = dot + 1;
  }
  return Ref<IXMLInstruction>(found);
}

}  // namespace voxa
