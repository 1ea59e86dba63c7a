// The instruction base: properties, preparation, the run and the phase routine, the owning list
// and the building of instruction trees.
#include "ziruzud/XMLInstruction.h"

#include <exception>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "interfaces/IXMLApplication.h"
#include "request/XMLRequest.h"
#include "ziruzud/Expressions.h"
#include "ziruzud/InstructionRegistry.h"
#include "ziruzud/RequestScopes.h"
#include "ziruzud/ScriptEvents.h"

namespace voxa {

namespace {

// Indexed by TInstructionPhase, so the order must match the enum: 0 and 1 are the Before phases, 2
// and 3 the After phases, and the handler arrays rely on that split. The strings are also data:
// they are the property names read from the element, the last part of each hook signature and the
// text of log lines, so changing one changes which elements and hooks are found.
constexpr const char* kPhaseNames[kInstructionPhaseCount] = {
    "BeforeInstruction", "BeforeInternalInstruction", "AfterInternalInstruction", "AfterInstruction"};

// Gives null both for a null request and for one that does not implement ITraceRequest, so callers
// pass the result on without a check of their own.
ITraceRequest* TraceOf(IXMLRequest2* Request) noexcept { return dynamic_cast<ITraceRequest*>(Request); }

std::string MessageOf(const std::exception& E) {
  if (const auto* e = dynamic_cast<const Exception*>(&E)) return e->Message();
  return E.what();
}

}  // namespace

const char* InstructionPhaseName(TInstructionPhase Phase) noexcept { return kPhaseNames[Phase]; }

// Without an application the text comes back as it is, macros unexpanded.
std::string ExpandWithApplication(const std::string& Text, const Ref<IXMLContext>& Context) {
  IXMLApplication2* application = XMLApplication();
  return application ? application->ExpandMacrosIntf(Text, Context) : Text;
}

// ---- TXMLInstructions ----

TXMLInstructions::~TXMLInstructions() { Clear(); }

// With three items, 0 to 2 pass, while -1 and 3 raise. GetItem and GetName call this before they
// cast the index to an unsigned type, where -1 would become a huge number.
void TXMLInstructions::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount())
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

TXMLInstruction& TXMLInstructions::GetItem(int Index) const {
  CheckIndex(Index);
  return *items_[static_cast<std::size_t>(Index)].Instruction;
}

const std::string& TXMLInstructions::GetName(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].Name;
}

// Compares without regard to case and returns the first match. Add does not refuse a duplicate
// name, so a later instruction of the same name can be reached by index only.
int TXMLInstructions::IndexOf(std::string_view Name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (WideCompareText(items_[i].Name, Name) == 0) return static_cast<int>(i);
  return -1;
}

void TXMLInstructions::Add(std::string Name, Ref<TXMLInstruction> Instruction) {
  items_.push_back({std::move(Name), std::move(Instruction)});
}

void TXMLInstructions::Clear() {
  // Last first, as a list frees its objects; each instruction frees its own children.
  while (!items_.empty()) items_.pop_back();
}

// ---- tree building ----

std::unique_ptr<TXMLInstructions> BuildXMLInstructions(const Ref<IZIRUzud2>& Gram, const Ref<IXMLCursor>& Node) {
  try {
    // An empty XPath means there is nothing to select, and the result is null, the same answer as
    // for a node without instructions.
    const std::string union_ = XMLInstructionsXPath();
    if (union_.empty()) return nullptr;
    // Created only when the first instruction is ready. A node without any therefore yields null
    // and not an empty list, which DoProcess tests before it runs children.
    std::unique_ptr<TXMLInstructions> list;
    const Ref<IXMLCursor> elements = Node->Select(union_);
    for (elements->First(); !elements->GetEOF(); elements->Next()) {
      const std::string elementName = elements->GetName();
      if (LogDebugEnabled.load(std::memory_order_relaxed)) {
        const Ref<IXMLCollection2> collection = Gram->GetXMLCollection();
        const Ref<IXMLRequest> request = collection ? collection->GetXMLRequest() : nullptr;
        LogDebug(Logger, dynamic_cast<ITraceRequest*>(request.get()), "TZIRUzud",
                 Gram->Get_Name() + " PrepareFromDOMElement - " + elementName);
      }
      // An element without a registered class is passed over together with what it holds, since
      // the recursion below is reached only for a created instruction.
      const TXMLInstructionClass* instructionClass = FindXMLInstructionClass(elementName);
      if (!instructionClass) continue;
      // The instruction joins the list only once it and all its children are prepared.
      const Ref<TXMLInstruction> instruction = instructionClass->Create();
      // Must come before PrepareFromDOMElement, which takes the base path, event prefix, default
      // handlers and event resolver from the gram.
      instruction->Gram = Gram;
      // A cursor of its own: the instruction may keep it, and the selection moves on.
      const Ref<IXMLCursor> element = elements->Select(".");
      instruction->PrepareFromDOMElement(element);
      instruction->Children = BuildXMLInstructions(Gram, element);
      if (!list) list = std::make_unique<TXMLInstructions>();
      list->Add(instruction->Name, instruction);
    }
    return list;
  } catch (const std::exception&) {
    // Each level of the recursion passes through here, so a failure two levels down is logged once
    // per enclosing call before it reaches the outermost caller. The plain rethrow keeps the
    // exception's type.
    const Ref<IXMLCollection2> collection = Gram ? Gram->GetXMLCollection() : nullptr;
    if (const Ref<IXMLRequest> request = collection ? collection->GetXMLRequest() : nullptr)
      request->LogError("TZIRUzud.Prepare.PrepareFromDOMElement");
    throw;
  }
}

// ---- TXMLInstruction ----

TXMLInstruction::TXMLInstruction(std::string_view ClassName)
    : Operation(ClassName.empty() ? std::string() : std::string(ClassName.substr(1))) {}

TXMLInstruction::~TXMLInstruction() = default;

// A child element wins over an attribute of the same name, and an empty child counts as absent.
// For "Skip" the value of Skip is read first, then "@Skip"; "Trace/BeforeInstruction" is read as a
// path only.
std::string TXMLInstruction::GetPropertyValue(const Ref<IXMLCursor>& Element, const std::string& Name) {
  std::string value = Element->GetValue(Name);
  // A path of several steps names elements only: no attribute has such a name.
  if (value.empty() && Name.find('/') == std::string::npos) value = Element->GetValue("@" + Name);
  return value;
}

// During a run this is the request ProcessImpl stored, so handlers and phases all see the same
// one. Otherwise it is looked up through the gram's collection, and it is null when the gram, the
// collection or the request is missing.
Ref<IXMLRequest2> TXMLInstruction::XMLRequest() const {
  if (running_) return Ref<IXMLRequest2>(running_);
  if (!Gram) return nullptr;
  const Ref<IXMLCollection2> collection = Gram->GetXMLCollection();
  return collection ? Supports<IXMLRequest2>(collection->GetXMLRequest()) : nullptr;
}

Ref<IXMLCursor> TXMLInstruction::ExpressionOutputDoc() { return Gram ? Gram->Get_Output() : nullptr; }

Ref<IXMLCursor> TXMLInstruction::ExpressionInputDoc() { return Gram ? Gram->Get_Input() : nullptr; }

// With prefix "P" and name "N", phase 0 gives "P.N.BeforeInstruction". Both Name and eventPrefix_
// must be set before the first call, which fixes the order of steps in PrepareFromDOMElementImpl.
std::string TXMLInstruction::HookSignature(TInstructionPhase Phase) const {
  return eventPrefix_ + "." + Name + "." + kPhaseNames[Phase];
}

// The last phase leaves the switch by break so that the function ends in a return for whatever
// value it is given.
TStats& TXMLInstruction::PhaseStats(TInstructionPhase Phase) noexcept {
  switch (Phase) {
    case ipBeforeInstruction: return BeforeInstructionStats;
    case ipBeforeInternalInstruction: return BeforeInternalInstructionStats;
    case ipAfterInternalInstruction: return AfterInternalInstructionStats;
    case ipAfterInstruction: break;
  }
  return AfterInstructionStats;
}

void TXMLInstruction::PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) {
  try {
    Name = GetPropertyValue(Element, "Name");
    if (Name.empty()) Name = GetPropertyValue(Element, "name");
    if (LogDebugEnabled.load(std::memory_order_relaxed))
      LogDebug(Logger, TraceOf(XMLRequest().get()), Operation, "TXMLInstruction.PrepareFromDOMElement - Name: " + Name);
    const std::string basePath = Gram ? Gram->GetBasePath() : std::string();
    eventPrefix_ = Gram ? Gram->GetEventPrefix() : std::string();
    if (Gram) {
      // The gram's handlers are defaults that a module method may replace further down. Before
      // handlers are stored at the phase number, After handlers at the phase number minus 2, so
      // phase 3 is afterHandlers_[1].
      beforeHandlers_[0] = Gram->GetBeforeInstruction();
      beforeHandlers_[1] = Gram->GetBeforeInternalInstruction();
      afterHandlers_[0] = Gram->GetAfterInternalInstruction();
      afterHandlers_[1] = Gram->GetAfterInstruction();
    }
    IXMLApplication2* application = XMLApplication();
    // The hook count is looked up once, here, to spare a lookup at each run. A hook registered
    // after preparation does not by itself make the phase run.
    for (int p = 0; p < kInstructionPhaseCount; ++p)
      hookFlags_[p] = application && application->GetHookCount(HookSignature(TInstructionPhase(p))) > 0;
    for (int p = 0; p < kInstructionPhaseCount; ++p) InitEvent(Element, basePath, kPhaseNames[p], scriptEvents_[p], true);
    const TFindEventHandler resolver = Gram ? Gram->GetOnFindEventHandler() : TFindEventHandler();
    for (int p = 0; p < kInstructionPhaseCount; ++p) {
      InitEvent(Element, basePath, kPhaseNames[p], moduleEvents_[p], false);
      // When the element names no method, or the gram has no resolver, the default handler taken
      // above stays in place.
      if (moduleEvents_[p].MethodName.empty() || !resolver) continue;
      // The module's method replaces the gram's default, also when the module has none.
      const TMethod method = resolver(moduleEvents_[p].Module, moduleEvents_[p].MethodName);
      if (p < 2)
        beforeHandlers_[p] = method.As<TBeforeInstructionEvent>();
      else
        afterHandlers_[p - 2] = method.As<TAfterInstructionEvent>();
    }
    for (int p = 0; p < kInstructionPhaseCount; ++p)
      traceTemplates_[p] = GetPropertyValue(Element, std::string("Trace/") + kPhaseNames[p]);
    const std::string skip = GetPropertyValue(Element, "Skip");
    // A Skip with macros cannot be settled at preparation, so its text is kept and parsed again at
    // each run. Without macros only the parsed expression is needed and the text stays empty.
    skipExpression_ = ParseProperty(skip, &skipMacros_);
    skipText_ = skipMacros_.GetCount() > 0 ? skip : std::string();
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLInstruction.PrepareFromDOMElement");
  }
}

// Three cases: a parsed expression is evaluated directly, a text with macros is parsed and
// evaluated against the current request, and with neither the instruction is not skipped.
bool TXMLInstruction::EvaluateSkip(const Ref<IXMLRequest2>& Request, const Ref<IXMLCursor>& Input,
                                   const Ref<IXMLCursor>& Output) {
  if (skipExpression_) return EvaluateRule(Request, *skipExpression_, Output, Input, "Skip");
  if (skipMacros_.GetCount() > 0) return ParseAndEvalExp(Request, skipText_, Output, Input, "Skip", &skipMacros_);
  return false;
}

void TXMLInstruction::ProcessImpl(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input,
                                  const Ref<IXMLCursor>& Output) {
  const Ref<IXMLRequest2> request = XMLRequest();
  // A nested run (the instruction run again from inside itself) leaves the outer one's request.
  struct TRunning {
    IXMLRequest2*& Slot;
    IXMLRequest2* Saved;
    ~TRunning() { Slot = Saved; }
  } running{running_, running_};
  // A plain pointer that holds no reference: the local request above keeps the object alive, and
  // the guard puts the old value back on every exit, also by exception.
  running_ = request.get();
  ITraceRequest* trace = TraceOf(request.get());
  const bool logDebug = LogDebugEnabled.load(std::memory_order_relaxed);
  if (logDebug) LogDebug(Logger, trace, Operation, Name + " Process - Start");
  // Read once, so that the start time and both UpdateStats calls agree even if the switch is
  // turned during the run.
  const bool timed = CursorStatsEnabled.load(std::memory_order_relaxed);
  const std::int64_t start = timed ? GetPerformanceCounter() : 0;
  const bool debug = request && request->GetDebug();
  try {
    TDebugFrame frame(debug ? request.get() : nullptr, "TXMLInstruction", Operation, Name);
    if (debug) request->DebugDump(Ref<IXMLInstruction>(this), "TXMLInstruction", ExpressionInputDoc(), ExpressionOutputDoc(), nullptr, nullptr);
    // A true Skip expression bypasses everything, the Before phase included; the run still counts
    // in ProcessStats.
    if (EvaluateSkip(request, Input, Output)) {
      if (logDebug) LogDebug(Logger, trace, Operation, Name + " Process - SkipExpression=True");
    } else {
      bool skip = false;
      // A Skip set by the Before phase leaves out both DoProcess and the After phase.
      DoBeforeInstruction(Input, Output, skip);
      if (skip) {
        if (logDebug) LogDebug(Logger, trace, Operation, Name + " Process - DoBeforeInstruction Skip=True");
      } else {
        try {
          DoProcess(Context, Input, Output);
        } catch (const std::exception& e) {
          // Only a failure of DoProcess is reported to the debugger here; RunPhase reports those
          // of the handlers itself. The After phase does not run after a failure.
          if (debug) request->DebugException("Process", Operation, Ref<IXMLInstruction>(this), ExpressionOutputDoc(), Output, MessageOf(e));
          throw;
        }
        DoAfterInstruction(Input, Output);
        if (logDebug) LogDebug(Logger, trace, Operation, Name + " Process - Done ");
      }
    }
  } catch (const std::exception& e) {
    // The rethrow below keeps the failing path from the UpdateStats at the end, so each timed run
    // is counted once.
    if (timed) UpdateStats(ProcessStats, start);
    if (request) request->LogError("TXMLInstruction.Process - Operation=" + Operation + " Name=" + Name);
    if (LogErrorEnabled.load(std::memory_order_relaxed))
      LogError(Logger, trace, Operation, Name + " Process - Exception: " + MessageOf(e));
    throw;
  }
  if (timed) UpdateStats(ProcessStats, start);
}

// The base behaviour is to run the children through the gram; without children or without a gram
// it does nothing.
void TXMLInstruction::DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input,
                                const Ref<IXMLCursor>& Output) {
  if (Children && Gram) Gram->ProcessXMLInstructions(*Children, Context, Input, Output);
}

void TXMLInstruction::DoBeforeInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool& Skip) {
  RunPhase(ipBeforeInstruction, Input, Output, &Skip);
}

void TXMLInstruction::DoBeforeInternalInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                                                  bool& Skip) {
  RunPhase(ipBeforeInternalInstruction, Input, Output, &Skip);
}

void TXMLInstruction::DoAfterInternalInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  RunPhase(ipAfterInternalInstruction, Input, Output, nullptr);
}

void TXMLInstruction::DoAfterInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  RunPhase(ipAfterInstruction, Input, Output, nullptr);
}

// Phase 2 looks at afterHandlers_[0]. A module event has no test of its own because its method was
// already stored among the compiled handlers.
bool TXMLInstruction::HasHandlers(TInstructionPhase Phase) const noexcept {
  const bool compiled = Phase < 2 ? static_cast<bool>(beforeHandlers_[Phase]) : static_cast<bool>(afterHandlers_[Phase - 2]);
  return compiled || scriptEvents_[Phase].IsSet() || hookFlags_[Phase];
}

void TXMLInstruction::RunPhase(TInstructionPhase Phase, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                               bool* Skip) {
  const Ref<IXMLRequest2> request = XMLRequest();
  const std::string& trace = traceTemplates_[Phase];
  // Comes before the handler check, so a trace template is logged even for a phase without
  // handlers. Macros are expanded only when debug logging is on.
  if (!trace.empty() && LogDebugEnabled.load(std::memory_order_relaxed))
    LogDebug(Logger, TraceOf(request.get()), Operation,
             Name + "." + kPhaseNames[Phase] + " - " + ExpandWithApplication(trace, request ? request->GetContext() : nullptr));
  const bool debug = request && request->GetDebug();
  TDebugFrame frame(debug ? request.get() : nullptr, "Step", Operation, kPhaseNames[Phase]);
  if (debug)
    request->DebugDump(Ref<IXMLInstruction>(this), kPhaseNames[Phase], ExpressionInputDoc(), ExpressionOutputDoc(), Input, Output);
  // The debugger has had its step by now, so it can stop at a phase that has nothing to run.
  if (!HasHandlers(Phase)) return;
  TCallStackEntry entry(StackTraceEnabled.load(std::memory_order_relaxed) ? request.get() : nullptr,
                        std::string("TXMLInstruction.Do") + kPhaseNames[Phase] + " - Name=" + Name);
  try {
    RunHandlers(Phase, request, Input, Output, Skip);
  } catch (const std::exception& e) {
    if (debug) request->DebugException(kPhaseNames[Phase], Operation, Ref<IXMLInstruction>(this), ExpressionOutputDoc(), Output, MessageOf(e));
    if (request) request->LogError(std::string("TXMLInstruction.Do") + kPhaseNames[Phase] + " - Name=" + Name);
    if (LogErrorEnabled.load(std::memory_order_relaxed))
      LogError(Logger, TraceOf(request.get()), Operation, Name + " Do" + kPhaseNames[Phase] + " Exception: " + MessageOf(e));
    throw;
  }
}

// Runs the compiled handler, then the script, then the hooks. Skip must be non-null exactly for
// the two Before phases: it chooses the handler array, and a null Skip with phase 0 would index
// afterHandlers_ at -1.
void TXMLInstruction::RunHandlers(TInstructionPhase Phase, const Ref<IXMLRequest2>& Request,
                                  const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool* Skip) {
  const bool debug = Request && Request->GetDebug();
  const bool timed = CursorStatsEnabled.load(std::memory_order_relaxed);
  const Ref<IXMLInstruction> self(this);
  const char* phaseName = kPhaseNames[Phase];
  // Dumps the phase again for the debugger and records one handler kind's time.
  auto finish = [&](std::int64_t start) {
    // The dump comes before the time is taken, so with the debugger on the recorded time includes
    // it. A handler that throws never gets here, and its time is not recorded.
    if (debug) {
      Request->DebugDump(self, phaseName, ExpressionInputDoc(), ExpressionOutputDoc(), Input, Output);
    }
    if (timed) UpdateStats(PhaseStats(Phase), start);
  };
  const Ref<IXMLCollection2> collection = Gram ? Gram->GetXMLCollection() : nullptr;
  if (!collection) throw Exception("TXMLInstruction - Name=" + Name + ": the gram has no collection");
  // The member Skip is a second way to answer, for handlers that hold the instruction and not the
  // reference. It starts from the caller's value so that an answer from an earlier run does not
  // linger.
  if (Skip) this->Skip = *Skip;

  const bool compiled = Skip ? static_cast<bool>(beforeHandlers_[Phase]) : static_cast<bool>(afterHandlers_[Phase - 2]);
  if (compiled) {
    const std::int64_t start = timed ? GetPerformanceCounter() : 0;
    {
      TDebugFrame frame(debug ? Request.get() : nullptr, "Event", Operation, "Code");
      if (Skip)
        beforeHandlers_[Phase](this, self, ExpressionInputDoc(), ExpressionOutputDoc(), Input, Output, *Skip);
      else
        afterHandlers_[Phase - 2](this, self, ExpressionInputDoc(), ExpressionOutputDoc(), Input, Output);
      finish(start);
    }
  }
  if (Skip) {
    // A Skip set by now (by the compiled handler, or given by the caller) ends the phase: no
    // script handler, no hooks.
    if (*Skip) return;
    // The compiled handler may have set the member instead of its reference argument; either one
    // ends the phase.
    if (this->Skip) {
      *Skip = true;
      return;
    }
  }

  const TScriptEvent& script = scriptEvents_[Phase];
  if (script.IsSet()) {
    const std::int64_t start = timed ? GetPerformanceCounter() : 0;
    TDebugFrame frame(debug ? Request.get() : nullptr, "Event", Operation, "Script");
    if (Skip) this->Skip = *Skip;
    if (LogDebugEnabled.load(std::memory_order_relaxed))
      LogDebug(Logger, TraceOf(Request.get()), Operation, Name + " Do" + phaseName + " Script");
    ScriptInvoke(collection, script,
                 {Variant(Ref<IDispatch>(self.get())), Variant(Ref<IDispatch>(ExpressionInputDoc().get())),
                  Variant(Ref<IDispatch>(ExpressionOutputDoc().get())), Variant(Ref<IDispatch>(Input.get())),
                  Variant(Ref<IDispatch>(Output.get()))});
    // Unlike the compiled handler, a script that sets Skip does not end the phase: the hooks below
    // still run.
    if (Skip) *Skip = this->Skip;
    finish(start);
  }

  // Hooks: a Before phase hears back through the context value "<signature>.Skip", which the
  // server side writes.
  const std::string signature = HookSignature(Phase);
  const Ref<IXMLContext2> context = Request ? Supports<IXMLContext2>(Request->GetContext()) : nullptr;
  // Written empty first, so that an answer left by an earlier run is not taken for this one.
  if (Skip && context) context->SetValue(signature + ".Skip", "");
  collection->ExecuteHooks(signature, Input, Output);
  // Hooks can only add a skip: a value other than "1" leaves a Skip set by the script as it is.
  if (Skip && context && context->GetServerValue(signature + ".Skip") == "1") *Skip = true;
}

}  // namespace voxa
