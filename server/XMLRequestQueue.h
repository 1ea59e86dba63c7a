// TXMLRequestQueue: a thread-safe list of requests, oldest first. Every pool keeps one as its
// waiting list; the asynchronous worker takes its requests from one. A persistent queue also
// stores each request as an XML file below its folder (one sub-folder per day), keeps the list
// of those files in its list file, re-queues them when it is created again, and moves the files
// of failed requests to its "Errors" folder. Request files and the list file are replaced
// through a temporary file and a rename, so a crash never leaves a torn file behind.
//
// Thread safety: every operation runs under the queue's lock; loading a queued file in Dequeue
// happens after the lock is released.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/WideStrings.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLRequest.h"

namespace voxa {

class TXMLRequestQueue {
 public:
  /// A queue kept in memory only.
  TXMLRequestQueue() = default;
  /// A persistent queue storing its requests below Directory and their list in ListFileName;
  /// the files the list names are queued again (those that no longer exist are dropped).
  TXMLRequestQueue(const std::string& Directory, const std::string& ListFileName);
  TXMLRequestQueue(const TXMLRequestQueue&) = delete;
  TXMLRequestQueue& operator=(const TXMLRequestQueue&) = delete;

  /// Adds the request; a persistent queue first stores it as a file and lists it.
  void Enqueue(const Ref<IXMLRequest>& Request);
  /// Adds a new asynchronous request whose content is loaded from FileName when it is taken.
  void EnqueueFile(const std::string& FileName);
  /// Takes Request (none: the first request that is not killed, dropping the killed ones on the
  /// way); none when the queue is empty. A request queued by file is loaded on the way out.
  Ref<IXMLRequest> Dequeue(const Ref<IXMLRequest>& Request = nullptr);
  /// Moves the request's queue file to the error folder of the day; never raises.
  void Error(const Ref<IXMLRequest>& Request);
  /// Forgets the queue file of a request that was processed: off the list, file deleted.
  void Done(const Ref<IXMLRequest>& Request);
  /// Appends the listing element ElementName (at most MaxRows WAITING rows) under the cursor's node.
  void GetXML(const Ref<IXMLCursor>& Cursor, const std::string& ElementName, int MaxRows);
  /// Sets the kill flag of the first queued request whose number, as decimal text, is RequestID.
  void Kill(const std::string& RequestID);
  /// Sets the kill flag of every queued request.
  void KillAll();

  /// The number of queued requests.
  int Count() const;
  bool Persistent() const noexcept { return persistent_; }
  /// The folder of the request files, ending with "/" (empty for a queue in memory).
  const std::string& Directory() const noexcept { return directory_; }
  /// The queued request files (full paths), in queue order.
  std::vector<std::string> FileList() const;

 private:
  // Under lock_: FileList saved to its file.
  void SaveFileList();
  // Under lock_: FileName off FileList (saving the list); true when it was listed.
  bool Unlist(const std::string& FileName);
  // Under lock_: the queued request file of a killed request is deleted and unlisted.
  void DropKilled(const Ref<IXMLRequest>& Request);
  // After the lock: a request queued by file gets its content, settings and application values.
  void LoadQueued(const Ref<IXMLRequest>& Request);

  mutable std::mutex lock_;  // guards items_ and fileList_ (and the list file)
  std::deque<Ref<IXMLRequest>> items_;
  TWideStrings fileList_;
  std::string directory_;
  std::string listFileName_;
  bool persistent_ = false;
};

}  // namespace voxa
