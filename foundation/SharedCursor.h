// SharedCursor: a process-wide document reference that the host sets and any request thread
// reads. A cursor serves one thread at a time, so readers reach the document through a view
// that takes the holder's lock for each look-up.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "interfaces/IXMLCursor.h"

namespace voxa {

/// A replaceable reference to a shared, read-only document cursor.
class SharedCursor {
 public:
  /// The document as it was when taken; look-ups through it are serialised.
  class View {
   public:
    /// True when a document was set.
    explicit operator bool() const noexcept { return static_cast<bool>(cursor_); }
    /// Text at XPath below the document's current node; empty without a document.
    std::string Value(const std::string& XPath) const;
    /// A new cursor (owned by the caller) on the nodes XPath selects; null without a document.
    Ref<IXMLCursor> Select(const std::string& XPath) const;

   private:
    friend class SharedCursor;
    View(Ref<IXMLCursor> cursor, std::mutex& lock) : cursor_(std::move(cursor)), lock_(&lock) {}
    Ref<IXMLCursor> cursor_;
    std::mutex* lock_;
  };

  /// The current reference (null until set).
  Ref<IXMLCursor> load() const;
  /// Replaces the reference (null releases it).
  void store(Ref<IXMLCursor> cursor);
  /// A view on the current document.
  View view() const;

 private:
  mutable std::mutex refLock_;  // guards ref_
  mutable std::mutex useLock_;  // one thread at a time inside the cursor
  Ref<IXMLCursor> ref_;
};

}  // namespace voxa
