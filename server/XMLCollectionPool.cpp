// The pool's collection list.
#include "server/XMLCollectionPool.h"

namespace voxa {

void TXMLCollectionPool::Add(Ref<IXMLCollection2> Collection) {
  std::lock_guard guard(lock_);
  collections_.push_back(std::move(Collection));
}

std::vector<Ref<IXMLCollection2>> TXMLCollectionPool::Collections() const {
  std::lock_guard guard(lock_);
  return collections_;
}

}  // namespace voxa
