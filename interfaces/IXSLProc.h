// IXSLProc: the script-visible compiled XSL stylesheet. It remembers every file it read, so
// that its users can ask whether any changed and reload it. Failures leave every member as
// EOleException with the message. Thread safety: none; one thread at a time. Results are texts.
#pragma once

#include <string>

#include "interfaces/IXMLCursor.h"
#include "platform/Dispatch.h"

namespace voxa {

/// The XSL processor (GUID {18537E04-2B5A-11D5-88C0-0060087D03E0}).
class IXSLProc : public virtual IDispatch {
 public:
  /// False when a file read by the last Load changed since (always true while CheckFileAge is off).
  VOXA_SCRIPT_MEMBER(bool, IsUpToDate);
  /// Loads and compiles a stylesheet file, tracking its imports and includes.
  VOXA_SCRIPT_MEMBER(void, Load, (const std::string&, FileName));
  /// Transforms the cursor's current node (or its document on a top-level node) to text.
  VOXA_SCRIPT_MEMBER(std::string, Process, (const Ref<IXMLCursor>&, Cursor));
  /// Compiles a stylesheet from text.
  VOXA_SCRIPT_MEMBER(void, LoadXML, (const std::string&, XML));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

inline const DispatchTable& IXSLProc::ScriptMembers() {
  static const DispatchTable table = DispatchTable()
      .Method("IsUpToDate", &IXSLProc::IsUpToDate)
      .Method("Load", &IXSLProc::Load)
      .Method("Process", &IXSLProc::Process)
      .Method("LoadXML", &IXSLProc::LoadXML);
  return table;
}

}  // namespace voxa
