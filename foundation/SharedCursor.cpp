// SharedCursor: the locked holder of a process-wide document cursor.
#include "foundation/SharedCursor.h"

#include <utility>

namespace voxa {

std::string SharedCursor::View::Value(const std::string& XPath) const {
  if (!cursor_) return {};
  std::lock_guard lock(*lock_);
  return cursor_->GetValue(XPath);
}

Ref<IXMLCursor> SharedCursor::View::Select(const std::string& XPath) const {
  if (!cursor_) return nullptr;
  std::lock_guard lock(*lock_);
  return cursor_->Select(XPath);
}

Ref<IXMLCursor> SharedCursor::load() const {
  std::lock_guard lock(refLock_);
  return ref_;
}

void SharedCursor::store(Ref<IXMLCursor> cursor) {
  {
    std::lock_guard lock(refLock_);
    std::swap(ref_, cursor);
  }
  // `cursor` now holds the old document and releases it outside the lock; views taken before keep theirs.
}

SharedCursor::View SharedCursor::view() const { return View(load(), useLock_); }

}  // namespace voxa
