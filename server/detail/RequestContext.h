// The extended context of a request, which the server's steps write server values into.
#pragma once

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLRequest.h"
#include "platform/Exception.h"

namespace voxa {

/// Request's context as IXMLContext2; raises "The request has no context" when it has none.
inline IXMLContext2& Context2(const Ref<IXMLRequest>& Request) {
  auto* context = dynamic_cast<IXMLContext2*>(Request->GetContext().get());
  if (!context) throw Exception("The request has no context");
  return *context;
}

}  // namespace voxa
