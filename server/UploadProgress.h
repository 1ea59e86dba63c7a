// TXMLUploadProgress: what a page that shows the progress of a file upload holds while it
// watches: the event the receiving side signals (automatic reset, named "TXMLUploadProgress."
// and the upload's RequestID), a value the page sets and the page's request. The page
// registers it with TXMLApplication::UploadRegister and keeps it while registered.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/IXMLRequest.h"
#include "platform/Object.h"
#include "platform/Sync.h"

namespace voxa {

class TXMLUploadProgress : public TObject {
 public:
  /// The record of upload RequestID with its unsignalled event.
  explicit TXMLUploadProgress(const std::string& RequestID);

  /// "TXMLUploadProgress." + RequestID.
  const std::string EventName;
  /// Signalled through EventName by the side that receives the upload.
  const std::shared_ptr<TEvent> Event;
  /// A value the watching page sets.
  std::atomic<std::int32_t> Value{0};
  /// The watching page's request.
  Ref<IXMLRequest> Request;
};

/// The name of the progress event of upload RequestID.
std::string UploadProgressEventName(const std::string& RequestID);

}  // namespace voxa
