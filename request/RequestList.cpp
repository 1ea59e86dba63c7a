// The live-request registry. Its lock and list are created on first use and never destroyed,
// so that requests released during the process's exit still find them.
#include "request/RequestList.h"

#include <algorithm>

namespace voxa {

namespace {

struct TRequestRegistry {
  std::mutex Lock;
  std::vector<TXMLRequest*> List;
};

TRequestRegistry& Registry() {
  static auto* registry = new TRequestRegistry();
  return *registry;
}

}  // namespace

std::mutex& RequestListLock() { return Registry().Lock; }

std::vector<TXMLRequest*>& RequestList() { return Registry().List; }

void RegisterRequest(TXMLRequest* Request) {
  std::lock_guard lock(RequestListLock());
  RequestList().push_back(Request);
}

void UnregisterRequest(TXMLRequest* Request) {
  std::lock_guard lock(RequestListLock());
  std::vector<TXMLRequest*>& list = RequestList();
  auto it = std::find(list.begin(), list.end(), Request);
  if (it != list.end()) list.erase(it);
}

}  // namespace voxa
