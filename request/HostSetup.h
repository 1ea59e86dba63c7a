// HostSetup: builds the process-wide objects that a host process creates before the first
// request: the utilities' objects (ProcessSetup) and the thread registry. The settings and the
// application-wide values belong to the application object, which the host creates itself.
#pragma once

namespace voxa {

/// ProcessSetup, then creates the thread registry (ThreadList) when still missing. Later calls
/// do nothing.
void HostSetup();

}  // namespace voxa
