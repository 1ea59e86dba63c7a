// The members that every driver's database and query publish to scripts: one table per
// driver interface, shared by the drivers.
#pragma once

#include "platform/Dispatch.h"

namespace voxa {

/// The script members of IDacDatabase.
const DispatchTableBase& DacDatabaseDispatchMembers();
/// The script members of IDacQuery.
const DispatchTableBase& DacQueryDispatchMembers();

}  // namespace voxa
