// TXMLCollectionPool: a named pool of XML collections, as far as the application object walks
// it (every collection flagged for re-initialisation). Thread safety: the collection list is
// guarded by the pool's lock; readers take a copy.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "interfaces/IXMLCollection.h"
#include "platform/Object.h"

namespace voxa {

/// A pool of collections serving the actions given to it.
class TXMLCollectionPool : public TObject {
 public:
  explicit TXMLCollectionPool(std::string Name) : name_(std::move(Name)) {}

  const std::string& GetName() const noexcept { return name_; }
  /// Adds a collection to the pool.
  void Add(Ref<IXMLCollection2> Collection);
  /// The pool's collections, in the order they were added.
  std::vector<Ref<IXMLCollection2>> Collections() const;

 private:
  const std::string name_;
  mutable std::mutex lock_;  // guards collections_
  std::vector<Ref<IXMLCollection2>> collections_;
};

}  // namespace voxa
