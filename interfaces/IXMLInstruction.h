// IXMLInstruction: the script-visible interface of an instruction of the ZIRUzud engine (every
// member leaves as EOleException carrying the message), and IXMLInstruction2, its directly-called
// extension with the phase statistics. The engine implements both; the gram, the server and the
// request debugger call them. Thread safety: an instruction runs on the thread of the request
// that runs its gram. Texts are returned by value; statistics are the instruction's own records,
// valid while it lives.
#pragma once

#include <string>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "platform/Dispatch.h"

namespace voxa {

class TStats;
class TXMLInstruction;

/// GUIDs kept as named constants only.
inline constexpr const char* IID_IXMLInstruction = "{18537E0D-2B5A-11D5-88C0-0060087D03E0}";
inline constexpr const char* IID_IXMLInstruction2 = "{16F3AFFD-A3D5-4025-A71C-6E4A8615721B}";

/// One instruction of a ZIRUzud document.
class IXMLInstruction : public virtual IDispatch {
 public:
  /// Reads the instruction's properties from its element; called once, right after creation.
  VOXA_SCRIPT_MEMBER(void, PrepareFromDOMElement, (const Ref<IXMLCursor>&, Element));
  /// Runs the instruction once on the request context and the two documents.
  VOXA_SCRIPT_MEMBER(void, Process, (const Ref<IXMLContext>&, Context), (const Ref<IXMLCursor>&, Input),
                     (const Ref<IXMLCursor>&, Output));
  /// The instruction's name.
  VOXA_SCRIPT_MEMBER(std::string, Get_Name);
  /// The implementing object (not reachable from scripts).
  VOXA_SCRIPT_MEMBER(TXMLInstruction*, Get_Instance);
  /// The class name without its first letter ("DBExtract").
  VOXA_SCRIPT_MEMBER(std::string, Get_Operation);
  /// True when the gram saves the request context around the instruction.
  VOXA_SCRIPT_MEMBER(bool, Get_PreserveContext);
  /// The run-time skip flag of the current phase.
  VOXA_SCRIPT_MEMBER(bool, Get_Skip);
  VOXA_SCRIPT_MEMBER(void, Set_Skip, (bool, Value));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

/// The directly-called extension: the statistics of the phases, read by the administration pages.
class IXMLInstruction2 : public IXMLInstruction {
 public:
  virtual TStats& GetAfterInstructionStats() = 0;
  virtual TStats& GetAfterInternalInstructionStats() = 0;
  virtual TStats& GetBeforeInstructionStats() = 0;
  virtual TStats& GetBeforeInternalInstructionStats() = 0;
};

inline const DispatchTable& IXMLInstruction::ScriptMembers() {
  using I = IXMLInstruction;
  static const DispatchTable table = DispatchTable()
      .Method("PrepareFromDOMElement", &I::PrepareFromDOMElement)
      .Method("Process", &I::Process)
      .Property("Name", &I::Get_Name)
      .Property("Operation", &I::Get_Operation)
      .Property("PreserveContext", &I::Get_PreserveContext)
      .Property("Skip", &I::Get_Skip, &I::Set_Skip);
  return table;
}

}  // namespace voxa
