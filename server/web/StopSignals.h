// The host's stop signals: SIGTERM and SIGINT are blocked in every thread (call BlockStopSignals
// before the first thread starts) and taken by one thread that waits for them.
#pragma once

namespace voxa {

/// Blocks SIGTERM and SIGINT for this thread and the threads it starts later.
void BlockStopSignals();
/// Waits until SIGTERM or SIGINT arrives (BlockStopSignals first); returns the signal.
int WaitForStopSignal();

}  // namespace voxa
