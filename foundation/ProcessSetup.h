// ProcessSetup: builds the process-wide objects of the utilities that a program creates before
// it does any work (the clock base, the statistics records, the trace logger, the buffered
// store, the stylesheets' application folder). A host of requests calls HostSetup instead,
// which also builds the request runtime's objects.
#pragma once

namespace voxa {

/// Sets the clock base and creates FileStats, GZipStats, CursorStats, the Logger (with the
/// master switch left off) and a started BufferedFileWriter, each only when still missing; the
/// program's folder becomes the stylesheets' application folder when none is set.
/// The log folder is $VOXA_LOG_DIR, else "log" in the program's folder. Later calls do nothing.
void ProcessSetup();

}  // namespace voxa
