// TXMLService: the input document and pivoting.
#include "server/XMLService.h"

#include "platform/Exception.h"

namespace voxa {

Ref<IXMLCursor> TXMLService::CreateInputDoc(const Ref<IXMLContext>&) {
  throw Exception("TXMLService.CreateInputDoc - Name=" + Name + ": not available yet");
}

Ref<IXMLCursor> TXMLService::PreXSLProcessing(const Ref<IXMLCursor>&, const Ref<IXMLContext>&) {
  throw Exception("TXMLService.PreXSLProcessing - Name=" + Name + ": not available yet");
}

}  // namespace voxa
