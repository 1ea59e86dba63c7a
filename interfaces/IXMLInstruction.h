// IXMLInstruction: the script-visible interface of an instruction of the ZIRUzud engine,
// as far as the runtime relies on it (the request debugger records the name). The engine
// implements it and adds its other methods.
#pragma once

#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// One instruction of a ZIRUzud document.
class IXMLInstruction : public virtual IDispatch {
 public:
  /// The instruction's name.
  virtual std::string Get_Name() = 0;
};

}  // namespace voxa
