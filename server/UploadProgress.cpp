// The upload progress record and the application's upload registry.
#include "server/UploadProgress.h"

#include "foundation/RaiseWithContext.h"
#include "platform/NamedEvent.h"
#include "server/XMLApplication.h"

namespace voxa {

// Keeps a registry from an upload's RequestID to the progress record watching it, each lookup and
// change made under UploadsLock. An entry has to exist before a record can attach to it, and the
// event name is built from the same RequestID.
std::string UploadProgressEventName(const std::string& RequestID) { return "TXMLUploadProgress." + RequestID; }

TXMLUploadProgress::TXMLUploadProgress(const std::string& RequestID)
    : EventName(UploadProgressEventName(RequestID)), Event(CreateNamedEvent(EventName, false, false)) {}

bool TXMLApplication::UploadRegister(const std::string& RequestID, TXMLUploadProgress* Progress) {
  try {
    std::lock_guard guard(UploadsLock);
    const int index = Uploads.IndexOf(RequestID);
    if (index >= 0) {
      // With a null Progress this detaches the current record but keeps the entry, and still
      // returns true.
      Uploads.PutObject(index, Progress);
      return true;
    }
    if (!Progress) Uploads.Add(RequestID);
    return false;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.UploadRegister - RequestID[" + RequestID + "]");
  }
}

void TXMLApplication::UploadUnregister(const std::string& RequestID) {
  std::lock_guard guard(UploadsLock);
  const int index = Uploads.IndexOf(RequestID);
  if (index >= 0) Uploads.Delete(index);
}

}  // namespace voxa
