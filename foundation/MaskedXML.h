// The request context and documents as XML for files on disk (debugger steps, replay steps),
// with the values of secret names (SecretNames.h) masked.
#pragma once

#include <string>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"

namespace voxa {

/// The context's own entries as XML with root "Context" (IXMLContext.ToXML), secret values masked.
std::string MaskedContextXML(IXMLContext& Context);
/// The document's XML with the values of secret-named elements and attributes masked; the
/// document itself is left alone.
std::string MaskedDocumentXML(IXMLCursor& Document);

}  // namespace voxa
