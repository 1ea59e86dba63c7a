// Operating-system error reporting.
#include "platform/Exception.h"

#include <cstring>

namespace voxa {

void RaiseLastOSError(int code) {
  throw EOSError("System Error.  Code: " + std::to_string(code) + ".\r\n" + std::strerror(code), code);
}

}  // namespace voxa
