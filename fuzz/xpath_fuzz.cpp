// XML text with XPath selections: the first line is a selection, the second a path to write
// (the cursor creates the elements it names), the rest the document. Parse and XPath errors
// are exceptions; anything else is a fault.
// Library: foundation
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/XMLCursor.h"
#include "fuzz/FuzzInput.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  voxa::fuzz::FuzzInput input(Data, Size);
  const std::string select(input.Until('\n'));
  const std::string write(input.Until('\n'));
  const std::string xml(input.Rest());
  try {
    voxa::Ref<voxa::IXMLCursor> cursor = voxa::NewXMLCursor();
    cursor->LoadXML(xml);
    voxa::Ref<voxa::IXMLCursor> found = cursor->Select(select);
    for (found->First(); !found->GetEOF(); found->Next()) {
      found->GetName();
      found->GetXML();
    }
    cursor->GetValue(select);
    cursor->SetValue(write, "value");
    cursor->GetValues(write);
    cursor->GetXML();
  } catch (const voxa::Exception&) {
  }
  return 0;
}
