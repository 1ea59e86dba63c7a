// Context and document XML with secret values masked.
#include "foundation/MaskedXML.h"

#include "foundation/SecretNames.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"

namespace voxa {

std::string MaskedContextXML(IXMLContext& Context) {
  Ref<TXMLHashMap> copy = MakeRef<TXMLHashMap>();
  for (int i = 0; i < Context.GetCount(); ++i) {
    const std::string name = Context.GetName(i);
    // Only the copy receives the masked text, so Context keeps its real values.
    copy->SetValue(name, MaskSecret(name, Context.GetValueAt(i)));
  }
  return copy->ToXML("Context");
}

// Masks in a second cursor parsed from the document's own text, so nothing is written back to
// Document.
std::string MaskedDocumentXML(IXMLCursor& Document) {
  const std::string xml = Document.GetXML();
  const Ref<IXMLCursor> copy = NewXMLCursor();
  copy->LoadXML(xml);
  bool masked = false;
  for (const Ref<IXMLCursor> nodes = copy->Select("//*|//@*"); !nodes->GetEOF(); nodes->Next()) {
    if (!IsSecretName(nodes->GetName())) continue;
    nodes->SetValue(".", kSecretMask);
    masked = true;
  }
  // Without a secret name the text is returned as it was read, not serialised again from the copy.
  return masked ? copy->GetXML() : xml;
}

}  // namespace voxa
