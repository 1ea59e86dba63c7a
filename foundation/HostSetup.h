// HostSetup: builds the process-wide objects that a host process creates before the first
// request (the clock base, the statistics records, the trace logger and the buffered store).
#pragma once

namespace voxa {

/// Sets the clock base and creates FileStats, GZipStats, CursorStats, the thread registry
/// (ThreadList), the Logger (with the master switch left off) and a started
/// BufferedFileWriter, each only when still missing.
/// The log folder is $VOXA_LOG_DIR, else "log" in the program's folder. Later calls do nothing.
void HostSetup();

}  // namespace voxa
