// HostSetup: builds the process-wide objects that a host process creates before the first
// request (the clock base, the statistics records, the trace logger, the buffered store, the
// settings and application-wide contexts).
#pragma once

namespace voxa {

/// Sets the clock base and creates FileStats, GZipStats, CursorStats, the thread registry
/// (ThreadList), the Logger (with the master switch left off) and a started
/// BufferedFileWriter, InitParams (NewInitParams with the program's folder) and an empty
/// GlobalParams, each only when still missing; the program's folder becomes the stylesheets'
/// application folder when none is set.
/// The log folder is $VOXA_LOG_DIR, else "log" in the program's folder. Later calls do nothing.
void HostSetup();

}  // namespace voxa
