// The request queue: taking and giving requests, the persistent files, the listing.
#include "server/XMLRequestQueue.h"

#include <algorithm>
#include <filesystem>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "interfaces/IXMLApplication.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/SysUtils.h"
#include "request/XMLRequest.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLRequestQueue";

// Gives null when the request does not implement IXMLRequest2, so callers test the result before
// using it. The pointer holds no reference; the caller's Ref must outlive it.
IXMLRequest2* Request2(const Ref<IXMLRequest>& Request) { return dynamic_cast<IXMLRequest2*>(Request.get()); }

// Backslashes are converted first, so that "q\" becomes "q/" and not "q//". An empty folder stays
// empty rather than turning into the root "/".
std::string WithTrailingSlash(std::string Dir) {
  Dir = BackslashToSlash(Dir);
  if (!Dir.empty() && Dir.back() != '/') Dir += '/';
  return Dir;
}

// The request's action as the listing shows it.
std::string ListedPath(const std::string& Action) {
  if (Action.empty()) return "Default";
  // "/orders" is listed as "ORDERS", while an action without the leading slash keeps its case.
  if (Action.front() == '/') return WideUpperCase(Action.substr(1));
  return Action;
}

}  // namespace

TXMLRequestQueue::TXMLRequestQueue(const std::string& Directory, const std::string& ListFileName)
    : directory_(WithTrailingSlash(Directory)), listFileName_(ListFileName), persistent_(true) {
  ForceDirectory(directory_);
  std::error_code ec;
  // A missing list file simply means an empty queue. The error_code form makes a failed check
  // count as "not there" instead of throwing.
  if (!std::filesystem::exists(listFileName_, ec)) return;
  TWideStrings listed;
  listed.SetTextStr(ReadAnsiStringFromFile(listFileName_));
  for (int i = 0; i < listed.GetCount(); ++i) {
    const std::string file = listed.Get(i);
    if (file.empty() || !std::filesystem::exists(file, ec)) continue;
    // Only the file name is attached here; the content is read when Dequeue takes the request, so
    // starting with a long list does not load every file.
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    request->SetAsync(true);
    request->SetQueueFileName(file);
    items_.push_back(request);
    fileList_.Add(file);
  }
  // Each skipped line makes the counts differ: with 5 lines and 3 files still present, the list is
  // rewritten with those 3.
  if (fileList_.GetCount() != listed.GetCount()) SaveFileList();
}

void TXMLRequestQueue::SaveFileList() { WriteAnsiStringToFile(fileList_.GetTextStr(), listFileName_, true); }

// The result tells callers whether the file belonged to this queue. They delete it only on true,
// so a second Done for the same request, or a file given to a queue in memory, touches nothing on
// disk.
bool TXMLRequestQueue::Unlist(const std::string& FileName) {
  const int index = FileName.empty() ? -1 : fileList_.IndexOf(FileName);
  if (index < 0) return false;
  fileList_.Delete(index);
  SaveFileList();
  return true;
}

void TXMLRequestQueue::Enqueue(const Ref<IXMLRequest>& Request) {
  try {
    std::lock_guard guard(lock_);
    if (persistent_) {
      IXMLRequest2* request = Request2(Request);
      if (!request) throw Exception("The request cannot be stored");
      // The name carries the request number, so request 17 gets a suffix of ".17.log". The
      // generated part can add a sub-folder, which is why the file's own path is created next and
      // not just directory_.
      const std::string file =
          directory_ + UniqueTimeFileName("yyyymmdd", "." + std::to_string(request->GetRequestNo()) + ".log");
      ForceDirectory(ExtractFilePath(file));
      // Done, Error and DropKilled find the file again through this name.
      request->SetQueueFileName(file);
      request->SaveToXMLFile(file);
      // Listed only after the file has been written, so the list does not name a file that was
      // never stored.
      fileList_.Add(file);
      SaveFileList();
    }
    // Reached only when storing succeeded; a request that could not be saved never becomes visible
    // to Dequeue.
    items_.push_back(Request);
  } catch (const Exception& e) {
    if (Request) Request->LogError("TXMLRequestQueue.Enqueue");
    throw;
  }
}

void TXMLRequestQueue::EnqueueFile(const std::string& FileName) {
  try {
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    request->SetAsync(true);
    request->SetQueueFileName(FileName);
    std::lock_guard guard(lock_);
    items_.push_back(request);
    // A queue in memory takes the request without listing its file, so Done and Error will later
    // leave that file where it is.
    if (persistent_) {
      fileList_.Add(FileName);
      SaveFileList();
    }
  } catch (const Exception& e) {
    LogError(Logger, nullptr, kSource, "TXMLRequestQueue.EnqueueFile - FileName: " + FileName);
    throw;
  }
}

void TXMLRequestQueue::DropKilled(const Ref<IXMLRequest>& Request) {
  if (!persistent_) return;
  const std::string file = Request2(Request) ? Request2(Request)->GetQueueFileName() : std::string();
  if (Unlist(file)) DeleteFileChecked(file, false);
}

Ref<IXMLRequest> TXMLRequestQueue::Dequeue(const Ref<IXMLRequest>& Request) {
  Ref<IXMLRequest> result;
  try {
    {
      std::lock_guard guard(lock_);
      // An empty queue gives null even when a particular request was asked for.
      if (items_.empty()) return nullptr;
      if (Request) {
        result = Request;
        const auto found = std::find(items_.begin(), items_.end(), Request);
        if (found != items_.end()) items_.erase(found);
      } else {
        // With A and B killed and C waiting, A and B are removed along with their listed files and
        // C is returned. If all were killed, the queue ends up empty and the result is null.
        while (!items_.empty()) {
          Ref<IXMLRequest> first = items_.front();
          items_.pop_front();
          if (!first->GetKilled()) {
            result = first;
            break;
          }
          DropKilled(first);
        }
        if (!result) return nullptr;
      }
      // A request asked for by name may come back killed; its content is then not loaded, and its
      // file is left for the caller to settle with Done or Error.
      if (result->GetKilled()) return result;
    }
    IXMLRequest2* request = Request2(result);
    // An empty context marks a request known only by its file. One queued with its content still
    // in memory is returned as it is, without reading the file back.
    if (request && request->GetAsync() && result->GetContext() && result->GetContext()->GetCount() == 0)
      LoadQueued(result);
    return result;
  } catch (const Exception& e) {
    LogError(Logger, nullptr, kSource, "TXMLRequestQueue.Dequeue - " + e.Message());
    throw;
  }
}

void TXMLRequestQueue::LoadQueued(const Ref<IXMLRequest>& Request) {
  IXMLRequest2* request = Request2(Request);
  const std::string file = request->GetQueueFileName();
  try {
    request->LoadFromXMLFile(file);
    // The application's parameters are applied after the load, and only when an application
    // exists; the global ones also need both sides to implement the wider context interfaces.
    if (IXMLApplication2* app = XMLApplication()) {
      request->SetParams(app->GetInitParams());
      auto* context = dynamic_cast<IXMLContext3*>(Request->GetContext().get());
      auto* global = dynamic_cast<IXMLContext2*>(app->GetGlobalParams().get());
      if (context && global) context->SetGlobalParams(Ref<IXMLContext2>(global));
    }
  } catch (const Exception&) {
    LogError(Logger, nullptr, kSource, "TXMLRequestQueue.Dequeue - Cannot load request " + file);
    // Error takes lock_ itself and the mutex is not recursive, so LoadQueued must be called with
    // the lock released. The failure stops here: Dequeue still returns the request, with its file
    // already off the list.
    Error(Request);
  }
}

void TXMLRequestQueue::Error(const Ref<IXMLRequest>& Request) {
  try {
    std::lock_guard guard(lock_);
    IXMLRequest2* request = Request2(Request);
    const std::string source = request ? request->GetQueueFileName() : std::string();
    // Only listed files are moved, so a request without a file, or one already settled, ends here.
    if (source.empty() || fileList_.IndexOf(source) < 0) return;
    const std::string folder = directory_ + "Errors/" + FormatDateTime("yyyymmdd", Now()) + "/";
    // Only the file's own name is kept: a file from a day folder below "q/" goes to
    // "q/Errors/<day>/", where the day is that of the failure, not of the queueing.
    const std::string destination = folder + ExtractFileName(source);
    ForceDirectory(folder);
    try {
      if (!MoveFileChecked(source, destination, true, false))
        LogWarning(Logger, nullptr, kSource,
                   "TXMLRequestQueue.Error - Cannot MoveFile " + source + " -> " + destination);
    } catch (const Exception& e) {
      LogWarning(Logger, nullptr, kSource,
                 "TXMLRequestQueue.Error - MoveFile " + source + " -> " + destination + e.Message());
    }
    // Done even when the move failed, otherwise the next start would queue the failing request
    // again.
    Unlist(source);
    LogError(Logger, dynamic_cast<ITraceRequest*>(Request.get()), "AsyncRequestError", destination);
  } catch (const Exception& e) {
    LogWarning(Logger, nullptr, kSource, "TXMLRequestQueue.Error - MoveFile - " + e.Message());
  } catch (const std::exception& e) {
    LogWarning(Logger, nullptr, kSource, std::string("TXMLRequestQueue.Error - MoveFile - ") + e.what());
  }
}

void TXMLRequestQueue::Done(const Ref<IXMLRequest>& Request) {
  std::lock_guard guard(lock_);
  IXMLRequest2* request = Request2(Request);
  const std::string file = request ? request->GetQueueFileName() : std::string();
  if (Unlist(file)) DeleteFileChecked(file, false);
}

void TXMLRequestQueue::GetXML(const Ref<IXMLCursor>& Cursor, const std::string& ElementName, int MaxRows) {
  try {
    std::lock_guard guard(lock_);
    const Ref<IXMLCursor> list = Cursor->AppendChild(ElementName, "");
    list->SetAttribute("RowCount", std::to_string(items_.size()));
    // A negative MaxRows counts as 0. With 12 requests and MaxRows 5, RowCount says 12 and at most
    // 5 rows follow; the MaxRows attribute repeats the value as it was passed.
    const int rows = std::min<int>(std::max(MaxRows, 0), static_cast<int>(items_.size()));
    for (int i = 0; i < rows; ++i) {
      const Ref<IXMLRequest>& item = items_[static_cast<std::size_t>(i)];
      IXMLRequest2* request = Request2(item);
      if (!request) continue;
      const Ref<IXMLCursor> row = list->AppendChild("WAITING", "");
      row->AppendChild("WAITING_INDEX", std::to_string(request->GetRequestNo()));
      row->AppendChild("CLIENT_NAME", request->GetRemoteHost());
      if (item->GetKilled()) row->AppendChild("CLIENT_KILLED", "(Kill requested)");
      row->AppendChild("PATH", ListedPath(request->GetAction()));
      row->AppendChild("CUR_WAITING", request->GetElapsedTime());
      row->AppendChild("MAX_WAITING", std::to_string(request->GetMaxWaitingTime()));
    }
    list->SetAttribute("MaxRows", std::to_string(MaxRows));
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLRequestQueue.GetXML");
  }
}

// Only the flag is set: the request stays in the queue, still counted and listed, until Dequeue
// reaches it. Numbers are compared as text, so "007" does not match request 7, and an unknown
// number is ignored without an error.
void TXMLRequestQueue::Kill(const std::string& RequestID) {
  try {
    std::lock_guard guard(lock_);
    for (const Ref<IXMLRequest>& item : items_) {
      IXMLRequest2* request = Request2(item);
      if (request && std::to_string(request->GetRequestNo()) == RequestID) {
        item->Kill();
        return;
      }
    }
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLRequestQueue.Kill");
  }
}

void TXMLRequestQueue::KillAll() {
  try {
    std::lock_guard guard(lock_);
    for (const Ref<IXMLRequest>& item : items_) item->Kill();
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLRequestQueue.KillAll");
  }
}

int TXMLRequestQueue::Count() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(items_.size());
}

// Returns a copy made under the lock, so the caller can go through it while other threads change
// the queue.
std::vector<std::string> TXMLRequestQueue::FileList() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> copy;
  for (int i = 0; i < fileList_.GetCount(); ++i) copy.push_back(fileList_.Get(i));
  return copy;
}

}  // namespace voxa
