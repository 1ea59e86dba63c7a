// Waiting for the stop signals.
#include "server/web/StopSignals.h"

#include <pthread.h>
#include <signal.h>

namespace voxa {

namespace {

// Blocks two signals and takes one of them synchronously through sigwait, using one set for both.
sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  const sigset_t set = StopSet();
  int signal = 0;
  // A nonzero result is an error number, with no signal taken.
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

}  // namespace voxa
