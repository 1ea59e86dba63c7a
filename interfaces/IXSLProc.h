// IXSLProc: the script-visible compiled XSL stylesheet. It remembers every file it read, so
// that its users can ask whether any changed and reload it.
#pragma once

#include <string>

#include "interfaces/IXMLCursor.h"
#include "platform/Dispatch.h"

namespace voxa {

/// The XSL processor (GUID {18537E04-2B5A-11D5-88C0-0060087D03E0}).
class IXSLProc : public virtual IDispatch {
 public:
  /// False when a file read by the last Load changed since (always true while CheckFileAge is off).
  virtual bool IsUpToDate() = 0;
  /// Loads and compiles a stylesheet file, tracking its imports and includes.
  virtual void Load(const std::string& FileName) = 0;
  /// Transforms the cursor's current node (or its document on a top-level node) to text.
  virtual std::string Process(const Ref<IXMLCursor>& Cursor) = 0;
  /// Compiles a stylesheet from text.
  virtual void LoadXML(const std::string& XML) = 0;
};

}  // namespace voxa
