// Context <-> operation transfer; failures carry the routine's context.
#include "foundation/SoapTransfer.h"

#include "foundation/RaiseWithContext.h"

namespace voxa {

// Runs an operation with one context as both the source and the destination of its values.
// Parameters are filled by name before the operation opens, and the fields are copied back while
// it is still open. Each routine adds its own prefix to an Exception, so a failed fetch within an
// execution carries both, the outer one first.
void ExecuteSoapOperation(const Ref<ISoapOperation>& Operation, const Ref<IXMLContext>& Context) {
  try {
    if (!Operation->GetPrepared()) Operation->Prepare();
    const int count = Operation->ParamCount();
    for (int i = 0; i < count; ++i) {
      const std::string name = Operation->GetParamName(i);
      Operation->SetParamAsString(name, Context->GetValue(name));
    }
    Operation->Open();
    try {
      FetchSoapOperation(Operation, Context);
    } catch (...) {
      Operation->Close();  // also when the fetch failed; the failure goes on unchanged
      throw;
    }
    // Outside the inner try, so a Close that throws here is not followed by a second one.
    Operation->Close();
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.ExecuteSoapOperation - ");
  }
}

void FetchSoapOperation(const Ref<ISoapOperation>& Operation, const Ref<IXMLContext>& Context) {
  try {
    const int count = Operation->FieldCount();
    const bool eof = Operation->Eof();
    for (int i = 0; i < count; ++i) {
      const std::string name = Operation->GetFieldName(i);
      Context->SetValue(name, eof ? std::string() : Operation->GetValueAsString(name));
    }
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.FetchSoapOperation - ");
  }
}

}  // namespace voxa
