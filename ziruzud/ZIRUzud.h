// TZIRUzud: the gram, the interpreter of one ZIRUzud document. It builds the tree of instructions
// from the document's registered elements, and runs it once per request: a transaction on every
// data source the gram uses, the gram events BeforeZIRUzud and AfterZIRUzud around the tree, the
// commit; on a failure the rollback, OnCompensate and OnAbort. A failed commit fails the run.
// It is also the instructions' way to the running request (through the collection). A gram
// belongs to one service of one collection and runs on its request's thread; only the kill flag
// of the request is written from other threads.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ScriptEvent.h"
#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLRequest.h"
#include "interfaces/IZIRUzud.h"

namespace voxa {

class TDacDatabase;
class TXMLInstruction;
class TXMLInstructions;

/// The four gram events, in the order of the gram's script handlers.
enum TZIRUzudEvent : int { zeAfterZIRUzud, zeBeforeZIRUzud, zeOnAbort, zeOnCompensate };
inline constexpr int kZIRUzudEventCount = 4;

class TZIRUzud : public TAutoIntfObject<IZIRUzud2> {
 public:
  /// An empty gram: no tree, no data sources. It holds a reference to itself until Free.
  TZIRUzud();

  /// UnPrepare, then drops the gram's reference to itself: the owner's explicit free. A failure
  /// is raised again with the context "TZIRUzud.Destroy - Name=".
  void Free();
  /// Frees the tree, empties DataSources and releases the collection.
  virtual void UnPrepare();

  /// The top-level instructions (empty before Prepare).
  TXMLInstructions& GetRoot() noexcept { return *Root; }
  /// Every data source of DataSources that Other lists, appended in its order (an imported
  /// gram's sources join the gram that runs its instructions).
  void RegisterDataSources(const TZIRUzud& Other);

  // Statistics, one sample per handler kind run in the event (per Process for ProcessStats).
  TStats AfterZIRUzudStats;
  TStats BeforeZIRUzudStats;
  TStats OnAbortStats;
  TStats OnCompensateStats;
  TStats ProcessStats;
  /// The data-source names run in transactions, in registration order; "" is the default source.
  TWideStrings DataSources;
  /// The gram file, for messages.
  std::string FileName;
  /// Compiled gram handlers and the default instruction handlers, set by the owning service.
  TBeforeZIRUzudEvent OnBeforeZIRUzud;
  TBeforeInstructionEvent OnBeforeInstruction;
  TBeforeInternalInstructionEvent OnBeforeInternalInstruction;
  TAfterInternalInstructionEvent OnAfterInternalInstruction;
  TAfterInstructionEvent OnAfterInstruction;
  TAfterZIRUzudEvent OnAfterZIRUzud;
  TXMLAbortEvent OnAbort;
  TXMLCompensateEvent OnCompensate;
  TFindEventHandler OnFindEventHandler;
  /// A hook is registered for the event (TZIRUzudEvent order), found at Prepare.
  std::array<bool, kZIRUzudEventCount> HookFlags{};
  Ref<IXMLCursor> Input;
  std::string Name;
  Ref<IXMLCursor> Output;
  bool UseCachedQueries = false;
  /// The script handlers of the events, in TZIRUzudEvent order.
  std::array<TScriptEvent, kZIRUzudEventCount> ScriptEvents;
  /// The run-time skip flag of BeforeZIRUzud.
  bool Skip = false;
  Ref<IXMLCollection2> XMLCollection;
  std::unique_ptr<TXMLInstructions> Root;
  std::string BasePath;
  std::string EventPrefix;

  // IZIRUzud2
  void RegisterDataSource(const std::string& Name) override;
  void ExecuteXMLInstruction(const Ref<IXMLInstruction>& Instruction, const Ref<IXMLCursor>& Input,
                             const Ref<IXMLCursor>& Output) override;
  void Prepare(const Ref<IXMLCollection2>& Collection, const Ref<IXMLCursor>& Root) override;
  void ProcessXMLInstructions(TXMLInstructions& Instructions, const Ref<IXMLContext>& Context,
                              const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;
  Ref<IXMLCollection2> GetXMLCollection() override { return XMLCollection; }
  TBeforeInstructionEvent GetBeforeInstruction() override { return OnBeforeInstruction; }
  TBeforeInternalInstructionEvent GetBeforeInternalInstruction() override { return OnBeforeInternalInstruction; }
  TAfterInternalInstructionEvent GetAfterInternalInstruction() override { return OnAfterInternalInstruction; }
  TAfterInstructionEvent GetAfterInstruction() override { return OnAfterInstruction; }
  TFindEventHandler GetOnFindEventHandler() override { return OnFindEventHandler; }
  std::string GetBasePath() override { return BasePath; }
  std::string GetEventPrefix() override { return EventPrefix; }
  void SetBasePath(const std::string& Path) override { BasePath = Path; }
  void SetEventPrefix(const std::string& Prefix) override { EventPrefix = Prefix; }

  // IZIRUzud, public for the owning service: called directly they keep the exception's class
  // (an EVOXAExit in the gram must still end the request).
  Ref<IXMLInstruction> FindInstructionImpl(const std::string& Path) override;
  void ProcessImpl(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;
  void ProcessXMLInstructionImpl(const Ref<IXMLInstruction>& Instruction, const Ref<IXMLCursor>& Input,
                                 const Ref<IXMLCursor>& Output) override;

 protected:
  ~TZIRUzud() override;

  // IZIRUzud
  Ref<IXMLCursor> Get_InputImpl() override { return Input; }
  Ref<IXMLCursor> Get_OutputImpl() override { return Output; }
  bool Get_UseCachedQueriesImpl() override { return UseCachedQueries; }
  std::string Get_NameImpl() override { return Name; }
  bool Get_SkipImpl() override { return Skip; }
  void Set_SkipImpl(bool Value) override { Skip = Value; }

 private:
  // The request of the collection at this moment (the running request during a run); none
  // outside a request.
  Ref<IXMLRequest2> Request();
  // " - Name=<Name> - FileName=<FileName>" after a method's label.
  std::string Where(const char* Method) const;
  // The distinct databases of DataSources, in list order; names without a database are passed over.
  std::vector<TDacDatabase*> Databases();
  void StartTransactions(const std::vector<TDacDatabase*>& Databases);
  // Commits each database in order; at the first failure rolls back those not committed, fires
  // OnCompensate and OnAbort, and raises it.
  void CommitTransactions(const std::vector<TDacDatabase*>& Databases);
  // Commits what can be committed after a failure; every error is swallowed.
  void CommitAfterFailure(const std::vector<TDacDatabase*>& Databases);
  // Rolls back the databases from From on (closing one whose rollback fails), then fires
  // OnCompensate.
  void RollbackTransactions(const std::vector<TDacDatabase*>& Databases, std::size_t From);
  // Fires gram event Event; for BeforeZIRUzud Skip is read and written.
  void FireEvent(TZIRUzudEvent Event, bool& Skip);
  void RunHandlers(TZIRUzudEvent Event, bool& Skip, const Ref<IXMLRequest2>& Request);
  // Fires OnCompensate or OnAbort while a failure is handled: its own failure is recorded and
  // does not stop the rest of the clean-up.
  void FireAfterFailure(TZIRUzudEvent Event);
  bool HasCompiledHandler(TZIRUzudEvent Event) const noexcept;

  // The gram's reference to itself, dropped by Free.
  Ref<TZIRUzud> self_;
  // The request of the run in progress, looked up once per run.
  Ref<IXMLRequest2> running_;
};

}  // namespace voxa
