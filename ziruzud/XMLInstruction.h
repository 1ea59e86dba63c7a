// TXMLInstruction: the base of every instruction of a ZIRUzud. It reads the common properties of
// its element (name, module and script handlers, trace templates, the Skip condition), runs the
// instruction through its phases (each offered to the compiled handler, the script handler and
// the hook services, in that order), keeps the timing statistics and runs the child
// instructions. TXMLInstructions is the owning list of instructions; TBlock only runs its
// children. An instruction belongs to one gram and runs on the thread of its gram's request.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ScriptEvent.h"
#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLInstruction.h"
#include "interfaces/IXMLRequest.h"
#include "interfaces/IZIRUzud.h"
#include "ziruzud/InstructionExpressions.h"

namespace voxa {

class TXMLInstruction;

/// The phases of an instruction, in the order of every per-phase array.
enum TInstructionPhase : int {
  ipBeforeInstruction,
  ipBeforeInternalInstruction,
  ipAfterInternalInstruction,
  ipAfterInstruction,
};
inline constexpr int kInstructionPhaseCount = 4;

/// The phase's name ("BeforeInstruction", ...), as hook signatures and messages carry it.
const char* InstructionPhaseName(TInstructionPhase Phase) noexcept;

/// Text with its placeholders expanded by the application against Context (the context, the
/// settings, the aliases); Text as it stands without an application object.
std::string ExpandWithApplication(const std::string& Text, const Ref<IXMLContext>& Context);

/// The instructions of one level, in document order, each under its name (names may repeat).
/// The list owns its instructions: freeing the list frees them and their children.
class TXMLInstructions : public TObject {
 public:
  TXMLInstructions() = default;
  TXMLInstructions(const TXMLInstructions&) = delete;
  TXMLInstructions& operator=(const TXMLInstructions&) = delete;
  ~TXMLInstructions() override;

  int GetCount() const noexcept { return static_cast<int>(items_.size()); }
  /// Instruction Index; a bad index raises EStringListError.
  TXMLInstruction& GetItem(int Index) const;
  /// The name instruction Index was added under.
  const std::string& GetName(int Index) const;
  /// The index of the first instruction named Name (letter case ignored), or -1.
  int IndexOf(std::string_view Name) const;
  /// Appends Instruction under Name.
  void Add(std::string Name, Ref<TXMLInstruction> Instruction);
  /// Frees every instruction.
  void Clear();

 private:
  struct TItem {
    std::string Name;
    Ref<TXMLInstruction> Instruction;
  };
  void CheckIndex(int Index) const;
  std::vector<TItem> items_;
};

/// Builds the instruction children of Node for Gram, as the gram's preparation does for the
/// document element: each child element whose name is registered becomes an instruction (made
/// through its class, given Gram, prepared), with its own children built the same way below it;
/// other elements are passed over and not looked into. Everything is built into new lists, so a
/// failure leaves nothing behind: what was built is freed, the request records
/// "TZIRUzud.Prepare.PrepareFromDOMElement" and the exception continues. Null when Node has no
/// instruction children.
std::unique_ptr<TXMLInstructions> BuildXMLInstructions(const Ref<IZIRUzud2>& Gram, const Ref<IXMLCursor>& Node);

/// The base of the instruction classes. Its condition services (ParseProperty, EvaluateRule,
/// ...) are those of TInstructionExpressions.
class TXMLInstruction : public TAutoIntfObject<IXMLInstruction2>, public TInstructionExpressions {
 public:
  /// An unprepared instruction of class ClassName ("TDBExtract" gives the operation DBExtract).
  explicit TXMLInstruction(std::string_view ClassName);
  ~TXMLInstruction() override;
  TXMLInstruction(const TXMLInstruction&) = delete;
  TXMLInstruction& operator=(const TXMLInstruction&) = delete;

  /// The property rule: the text of Element's child element Name (a relative path, so
  /// "Trace/BeforeInstruction" is a grandchild); when empty or absent, its attribute Name.
  static std::string GetPropertyValue(const Ref<IXMLCursor>& Element, const std::string& Name);

  /// The phases. A subclass that loops over nodes or rows calls the two internal ones around
  /// each item and honours Skip as its own rules say.
  virtual void DoBeforeInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool& Skip);
  virtual void DoBeforeInternalInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool& Skip);
  virtual void DoAfterInternalInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output);
  virtual void DoAfterInstruction(const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output);

  TStats& GetAfterInstructionStats() override { return AfterInstructionStats; }
  TStats& GetAfterInternalInstructionStats() override { return AfterInternalInstructionStats; }
  TStats& GetBeforeInstructionStats() override { return BeforeInstructionStats; }
  TStats& GetBeforeInternalInstructionStats() override { return BeforeInternalInstructionStats; }

  /// The request of the gram's collection at this moment; none outside a request.
  Ref<IXMLRequest2> XMLRequest() const;

  /// Time of each Process call (skipped and failed ones included); Fetches counts the passes
  /// of the instructions that loop.
  TStats ProcessStats;
  /// One sample per handler kind run in the phase.
  TStats AfterInstructionStats;
  TStats AfterInternalInstructionStats;
  TStats BeforeInstructionStats;
  TStats BeforeInternalInstructionStats;

  /// Property Name, else name.
  std::string Name;
  /// The class name without its first letter.
  const std::string Operation;
  /// The gram saves the request context around the instruction; set by subclasses.
  bool PreserveContext = false;
  /// The run-time skip flag of the current phase.
  bool Skip = false;
  /// The child instructions; null until the first is added.
  std::unique_ptr<TXMLInstructions> Children;
  /// The owning gram.
  Ref<IZIRUzud2> Gram;

 protected:
  /// Reads the common properties; an override calls this first, then reads its own.
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override;
  /// Runs the instruction once: Skip condition, BeforeInstruction, DoProcess, AfterInstruction.
  void ProcessImpl(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input,
                   const Ref<IXMLCursor>& Output) final;
  /// The instruction's own work; the base runs Children. An override that runs the children
  /// after its own work ends by calling this.
  virtual void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output);

  std::string Get_NameImpl() override { return Name; }
  TXMLInstruction* Get_InstanceImpl() override { return this; }
  std::string Get_OperationImpl() override { return Operation; }
  bool Get_PreserveContextImpl() override { return PreserveContext; }
  bool Get_SkipImpl() override { return Skip; }
  void Set_SkipImpl(bool Value) override { Skip = Value; }

  std::string ExpressionOwnerName() override { return Name; }
  std::string ExpressionOperation() override { return Operation; }
  Ref<IXMLInstruction> ExpressionInstruction() override { return Ref<IXMLInstruction>(this); }
  Ref<IXMLRequest2> ExpressionRequest() override { return XMLRequest(); }
  Ref<IXMLCursor> ExpressionOutputDoc() override;
  Ref<IXMLCursor> ExpressionInputDoc() override;

 private:
  // The phase routine; Skip is null for the two After phases.
  void RunPhase(TInstructionPhase Phase, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool* Skip);
  void RunHandlers(TInstructionPhase Phase, const Ref<IXMLRequest2>& Request, const Ref<IXMLCursor>& Input,
                   const Ref<IXMLCursor>& Output, bool* Skip);
  bool HasHandlers(TInstructionPhase Phase) const noexcept;
  bool EvaluateSkip(const Ref<IXMLRequest2>& Request, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output);
  TStats& PhaseStats(TInstructionPhase Phase) noexcept;
  std::string HookSignature(TInstructionPhase Phase) const;

  // The request of the Process call under way (its phases and conditions use it); null outside.
  IXMLRequest2* running_ = nullptr;

  TScriptEvent moduleEvents_[kInstructionPhaseCount];
  TScriptEvent scriptEvents_[kInstructionPhaseCount];
  // Compiled handlers: the two Before phases, then the two After phases.
  TBeforeInstructionEvent beforeHandlers_[2];
  TAfterInstructionEvent afterHandlers_[2];
  bool hookFlags_[kInstructionPhaseCount] = {};
  std::string eventPrefix_;
  std::string traceTemplates_[kInstructionPhaseCount];
  std::unique_ptr<TBoolExpression> skipExpression_;
  TWideStrings skipMacros_;
  std::string skipText_;
};

/// Element Block: runs its children.
class TBlock : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TBlock";
  TBlock() : TXMLInstruction(ClassName) {}
};

}  // namespace voxa
