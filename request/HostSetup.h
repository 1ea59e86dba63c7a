// HostSetup: builds the process-wide objects that a host process creates before the first
// request: the utilities' objects (ProcessSetup), the thread registry and the settings and
// application-wide contexts.
#pragma once

namespace voxa {

/// ProcessSetup, then creates the thread registry (ThreadList), InitParams (NewInitParams with
/// the program's folder) and an empty GlobalParams, each only when still missing. Later calls
/// do nothing.
void HostSetup();

}  // namespace voxa
