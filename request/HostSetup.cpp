// The host's start-up objects. They live until the process ends (reachable through their
// process-wide pointers).
#include "request/HostSetup.h"

#include <mutex>

#include "foundation/ProcessSetup.h"
#include "request/XMLThread.h"

namespace voxa {

void HostSetup() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProcessSetup();
    TXMLThreadList* expected = nullptr;
    auto* registry = new TXMLThreadList();
    if (!ThreadList.compare_exchange_strong(expected, registry)) delete registry;
  });
}

}  // namespace voxa
