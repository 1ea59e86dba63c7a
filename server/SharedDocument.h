// TSharedDocument: a document of the application that is replaced when its file changes
// (messages, by-pass map, profile defaults, dynamic databases). The document and the file time it
// was loaded at are swapped together under the holder's lock; a reader takes a snapshot and works
// on it, so a replacement is never seen half done. A published document is not changed in place:
// a change builds a new one and replaces it. Reads through a shared cursor are serialised by the
// cursor's document; a reader that moves a cursor selects its own first.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/XSLProc.h"

namespace voxa {

template <class T>
class TSharedDocument {
 public:
  /// The document with the last-write time of its file when it was loaded.
  struct Snapshot {
    T Document{};
    std::int64_t FileTime = 0;
  };

  /// The current document; an empty one (file time 0) until the first load.
  Snapshot Get() const {
    std::lock_guard guard(lock_);
    return {document_, fileTime_};
  }

  /// Publishes Document, loaded when FileName had the last-write time FileTime.
  void Replace(T Document, std::int64_t FileTime) {
    T previous;
    {
      std::lock_guard guard(lock_);
      previous = std::exchange(document_, std::move(Document));
      fileTime_ = FileTime;
      loaded_ = true;
    }
  }

  /// The document of FileName, loaded on first use and again when the file's last-write time
  /// changed while the check-file-age switch is on. Load(FileName) builds a new document and may
  /// raise; then the previous one stays. One thread loads at a time; readers of a document that
  /// is up to date take no part in it.
  template <class Loader>
  Snapshot Refresh(const std::string& FileName, Loader&& Load) {
    bool loaded = false;
    Snapshot current = Current(loaded);
    if (loaded && !CheckFileAge.load(std::memory_order_relaxed)) return current;
    const std::int64_t fileTime = GetFileWriteTime(FileName);
    if (loaded && fileTime == current.FileTime) return current;
    std::lock_guard loading(loadLock_);
    current = Current(loaded);  // another thread may have loaded it meanwhile
    if (loaded && fileTime == current.FileTime) return current;
    T document = Load(FileName);
    Replace(document, fileTime);
    return {std::move(document), fileTime};
  }

 private:
  mutable std::mutex lock_;  // guards the document, its file time and the loaded flag
  std::mutex loadLock_;      // one loader at a time
  Snapshot Current(bool& Loaded) const {
    std::lock_guard guard(lock_);
    Loaded = loaded_;
    return {document_, fileTime_};
  }

  T document_{};
  std::int64_t fileTime_ = 0;
  bool loaded_ = false;
};

}  // namespace voxa
