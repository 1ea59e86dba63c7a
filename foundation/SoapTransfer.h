// Transfer of values between a request context and a SOAP, library or COM operation:
// parameters are read from the context by name, result fields are written back by name.
#pragma once

#include "interfaces/ISoapOperation.h"
#include "interfaces/IXMLContext.h"

namespace voxa {

/// Prepares the operation, sets each parameter from the context, opens it, fetches the first row, closes it.
void ExecuteSoapOperation(const Ref<ISoapOperation>& Operation, const Ref<IXMLContext>& Context);
/// Sets one context value per result field from the current row (empty values when there is no row).
void FetchSoapOperation(const Ref<ISoapOperation>& Operation, const Ref<IXMLContext>& Context);

}  // namespace voxa
