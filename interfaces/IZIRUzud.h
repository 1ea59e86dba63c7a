// IZIRUzud: the gram (the interpreter of one ZIRUzud document) as services and scripts call it
// (script-visible: an exception leaves each member as EOleException carrying the message), and
// IZIRUzud2, its directly-called extension used by the owning service and the instructions
// (raises unchanged). The engine implements both. Thread safety: a gram belongs to one service of
// one collection and runs on its request's thread.
#pragma once

#include <string>

#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLInstruction.h"
#include "platform/Dispatch.h"

namespace voxa {

class TXMLInstructions;

/// GUIDs kept as named constants only.
inline constexpr const char* IID_IZIRUzud = "{18537E0C-2B5A-11D5-88C0-0060087D03E0}";
inline constexpr const char* IID_IZIRUzud2 = "{5B326E52-4EB3-11D5-88CE-0060087D03E0}";

/// A prepared ZIRUzud document.
class IZIRUzud : public virtual IDispatch {
 public:
  /// The instruction at a dot-separated path of names; none when a part is missing.
  VOXA_SCRIPT_MEMBER(Ref<IXMLInstruction>, FindInstruction, (const std::string&, Path));
  /// Runs the gram on the two documents.
  VOXA_SCRIPT_MEMBER(void, Process, (const Ref<IXMLCursor>&, Input), (const Ref<IXMLCursor>&, Output));
  /// Runs one instruction of the gram, with the gram's events and transactions.
  VOXA_SCRIPT_MEMBER(void, ProcessXMLInstruction, (const Ref<IXMLInstruction>&, Instruction),
                     (const Ref<IXMLCursor>&, Input), (const Ref<IXMLCursor>&, Output));
  /// The input document of the current or last run.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, Get_Input);
  /// The output document of the current or last run.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, Get_Output);
  VOXA_SCRIPT_MEMBER(bool, Get_UseCachedQueries);
  VOXA_SCRIPT_MEMBER(std::string, Get_Name);
  /// The run-time skip flag of the BeforeZIRUzud event.
  VOXA_SCRIPT_MEMBER(bool, Get_Skip);
  VOXA_SCRIPT_MEMBER(void, Set_Skip, (bool, Value));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

/// The directly-called extension of IZIRUzud.
class IZIRUzud2 : public IZIRUzud {
 public:
  /// Adds a data source to run in the gram's transactions, once (letter case ignored); the empty
  /// name is the collection's default (first) database.
  virtual void RegisterDataSource(const std::string& Name) = 0;
  virtual void ExecuteXMLInstruction(const Ref<IXMLInstruction>& Instruction, const Ref<IXMLCursor>& Input,
                                     const Ref<IXMLCursor>& Output) = 0;
  /// Builds the instruction tree from Root for Collection.
  virtual void Prepare(const Ref<IXMLCollection2>& Collection, const Ref<IXMLCursor>& Root) = 0;
  virtual void ProcessXMLInstructions(TXMLInstructions& Instructions, const Ref<IXMLContext>& Context,
                                      const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) = 0;
  /// The collection given to Prepare.
  virtual Ref<IXMLCollection2> GetXMLCollection() = 0;
  /// The default handlers of the four instruction phases.
  virtual TBeforeInstructionEvent GetBeforeInstruction() = 0;
  virtual TBeforeInternalInstructionEvent GetBeforeInternalInstruction() = 0;
  virtual TAfterInternalInstructionEvent GetAfterInternalInstruction() = 0;
  virtual TAfterInstructionEvent GetAfterInstruction() = 0;
  /// The resolver of module methods named by event definitions.
  virtual TFindEventHandler GetOnFindEventHandler() = 0;
  /// The folder against which script and import file names are resolved.
  virtual std::string GetBasePath() = 0;
  /// The prefix of every hook signature of the gram and its instructions.
  virtual std::string GetEventPrefix() = 0;
  virtual void SetBasePath(const std::string& Path) = 0;
  virtual void SetEventPrefix(const std::string& Prefix) = 0;
};

inline const DispatchTable& IZIRUzud::ScriptMembers() {
  using Z = IZIRUzud;
  static const DispatchTable table = DispatchTable()
      .Method("FindInstruction", &Z::FindInstruction)
      .Method("Process", &Z::Process)
      .Method("ProcessXMLInstruction", &Z::ProcessXMLInstruction)
      .Property("Input", &Z::Get_Input)
      .Property("Output", &Z::Get_Output)
      .Property("UseCachedQueries", &Z::Get_UseCachedQueries)
      .Property("Name", &Z::Get_Name)
      .Property("Skip", &Z::Get_Skip, &Z::Set_Skip);
  return table;
}

}  // namespace voxa
