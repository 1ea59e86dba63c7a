// What the application's error handling needs of response sending: the XML error body. The
// request's own response members (SendResponse, SendFile) are declared with TXMLRequest; the
// setting that confines streamed files is in AppSettings.h.
#pragma once

#include <exception>

#include "interfaces/IXMLRequest.h"
#include "request/AppSettings.h"

namespace voxa {

/// Writes the XML error body ("<Error><Code>..</Code><Message>..</Message></Error>") for E into
/// Request as its content, with the content type "text/xml"; the caller sends it.
void SendErrorResponse(const Ref<IXMLRequest>& Request, const std::exception& E);

}  // namespace voxa
