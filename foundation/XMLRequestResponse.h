// What the application's error handling needs of response sending: the XML error body, and
// the name of the optional setting that confines streamed files. The request's own response
// members (SendResponse, SendFile) are declared with TXMLRequest.
#pragma once

#include <exception>

#include "interfaces/IXMLRequest.h"

namespace voxa {

/// Settings key: when set, SendFile streams only files inside this folder.
inline constexpr const char* kDownloadDirSetting = "VOXA_DownloadDir";

/// Writes the XML error body ("<Error><Code>..</Code><Message>..</Message></Error>") for E into
/// Request as its content, with the content type "text/xml"; the caller sends it.
void SendErrorResponse(const Ref<IXMLRequest>& Request, const std::exception& E);

}  // namespace voxa
