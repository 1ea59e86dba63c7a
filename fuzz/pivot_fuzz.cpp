// Request values pivoted into rows: the first line is the row names (VOXA_Pivot), the second a
// template of nested rows (VOXA_PivotXML), each further line a value "name=value". Whatever the
// names and values, each pivot gives a document that parses back; a row name that is no element
// name and a template that does not parse are exceptions. Anything else is a fault.
// Library: server
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/XMLCursor.h"
#include "fuzz/FuzzInput.h"
#include "platform/Exception.h"
#include "request/XMLRequest.h"
#include "server/XMLService.h"
#include "tests/support/StubCollection.h"

namespace {

class TRequestCollection : public voxa::testing::TStubCollection {
 public:
  voxa::Ref<voxa::TXMLRequest> Request = voxa::MakeRef<voxa::TXMLRequest>(nullptr, nullptr);

 protected:
  voxa::Ref<voxa::IXMLRequest> GetXMLRequestImpl() override { return Request; }
};

// The document must read back as it was written.
void CheckParsesBack(const voxa::Ref<voxa::IXMLCursor>& Document) {
  voxa::Ref<voxa::IXMLCursor> copy = voxa::NewXMLCursor();
  try {
    copy->LoadXML(Document->GetXML());
  } catch (const voxa::Exception&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static const voxa::Ref<TRequestCollection> collection = voxa::MakeRef<TRequestCollection>();
  static voxa::TXMLService* const service = [] {
    auto* s = new voxa::TXMLService;
    s->SetName("Fuzz");
    s->SetXMLCollection(collection);
    return s;
  }();
  voxa::fuzz::FuzzInput input(Data, Size);
  const std::string rows(input.Until('\n'));
  const std::string pattern(input.Until('\n'));
  const voxa::Ref<voxa::IXMLContext> context = collection->Request->GetContext();
  context->Clear();
  collection->Request->ClearErrors();
  while (!input.Empty()) {
    const std::string_view line = input.Until('\n');
    const std::size_t equals = line.find('=');
    context->SetValue(std::string(line.substr(0, equals)),
                      equals == std::string_view::npos ? std::string() : std::string(line.substr(equals + 1)));
  }
  try {
    CheckParsesBack(service->PivotContext(context, rows));
  } catch (const voxa::Exception&) {
  }
  try {
    CheckParsesBack(service->PivotXMLContext(context, pattern));
  } catch (const voxa::Exception&) {
  }
  CheckParsesBack(service->CreateContextXMLDOMDocument(context));
  return 0;
}
