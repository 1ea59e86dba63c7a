// Internal: the ODBC back end, in place of ADO's ODBC provider ("MSDASQL"): a connection through
// unixODBC's driver manager. Its classes are in OdbcHandles.h, kept apart because ODBC's
// headers define many names of their own.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/detail/Backend.h"

namespace voxa::ado::detail {

/// Connects with `connectionString` (ODBC's form) without prompting; `readOnly` asks the driver
/// for a read-only connection; `loginTimeout` in seconds (0: the driver's own). Raises the
/// driver manager's or the driver's message when the connection fails.
std::unique_ptr<Backend> OpenOdbcBackend(const std::string& connectionString, bool readOnly, int loginTimeout);

}  // namespace voxa::ado::detail
