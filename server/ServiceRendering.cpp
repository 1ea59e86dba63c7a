// TXMLService: rendering of the output (content, stylesheets, HTML templates).
#include "server/XMLService.h"

#include "platform/Exception.h"

namespace voxa {

std::string TXMLService::CreateContent(const Ref<IXMLContext>&) {
  throw Exception("TXMLService.CreateContent - Name=" + Name + ": not available yet");
}

}  // namespace voxa
