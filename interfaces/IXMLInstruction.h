// IXMLInstruction: the script-visible interface of an instruction of the ZIRUzud engine,
// as far as the runtime relies on it (the request debugger records the name). The engine
// implements it and adds its other members. Thread safety is the engine's; the runtime reads
// the name on the thread of the request that runs the instruction. The name is returned by value.
#pragma once

#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// One instruction of a ZIRUzud document.
class IXMLInstruction : public virtual IDispatch {
 public:
  /// The instruction's name.
  VOXA_SCRIPT_MEMBER(std::string, Get_Name);

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

inline const DispatchTable& IXMLInstruction::ScriptMembers() {
  static const DispatchTable table = DispatchTable().Property("Name", &IXMLInstruction::Get_Name);
  return table;
}

}  // namespace voxa
