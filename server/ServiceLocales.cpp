// TXMLService: the locales of the stylesheets and the Locales block.
#include "server/XMLService.h"

#include "platform/Exception.h"

namespace voxa {

void TXMLService::AddLocales(const Ref<IXMLCursor>&, const Ref<IXMLContext>&) {
  throw Exception("TXMLService.AddLocales - Name=" + Name + ": not available yet");
}

}  // namespace voxa
