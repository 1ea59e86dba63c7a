// The base of a collection's dispatch thread: its two events and the link to its collection.
#include "server/CollectionThread.h"

#include <cstdint>

#include "server/XMLCollection.h"

namespace voxa {

namespace {

// A number no other thread object of the process has.
std::string NextEventNumber() {
  static std::atomic<std::uint64_t> next{0};
  return std::to_string(++next);
}

}  // namespace

TCustomXMLCollectionThread::TCustomXMLCollectionThread(TXMLCollection* Collection)
    : TCustomXMLCollectionThread(Collection, NextEventNumber()) {}

TCustomXMLCollectionThread::TCustomXMLCollectionThread(TXMLCollection* Collection, const std::string& Number)
    : TXMLThread(false), StartEventName("SE" + Number), FinishEventName("FE" + Number), Collection_(Collection) {
  FreeOnTerminate = true;
}

TCustomXMLCollectionThread::~TCustomXMLCollectionThread() {
  if (TXMLCollection* collection = Collection_.exchange(nullptr)) collection->SetDispatchThread(nullptr);
}

}  // namespace voxa
