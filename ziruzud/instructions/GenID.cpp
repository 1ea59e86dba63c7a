// TGenID: preparation of the field list and the run that takes one identifier per field.

#include "ziruzud/instructions/GenID.h"

#include <exception>

#include "ziruzud/VOXAGenerator.h"

namespace voxa {

// Takes an identifier for each listed field from a named generator and stores it in the context
// before the children run, so that they can read it. Preparation fills an ordered list of names
// and a list of generators keyed by name, and a run uses the two together.
void TGenID::PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) {
  try {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    ReadFieldsFromDOMElement(Element);
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TGenID.PrepareFromDOMElement - Name=" + Name);
    throw;
  }
}

void TGenID::ReadFieldsFromDOMElement(const Ref<IXMLCursor>& Element) {
  try {
    fieldNames_.clear();
    generators_.Clear();
    for (Ref<IXMLCursor> field = Element->Select("Fields/Field"); !field->GetEOF(); field->Next()) {
      const std::string name = GetPropertyValue(field, "Name");
      fieldNames_.push_back(name);
      generators_.SetValue(name, GetPropertyValue(field, "Generator"));
    }
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TGenID.ReadFieldsFromDOMElement - Name=" + Name);
    throw;
  }
}

void TGenID::DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  TVOXAGenerator* generator = ApplicationGenerator();
  // A name listed twice is served twice, both times from the generator given by its last Field.
  for (const std::string& name : fieldNames_) {
    ++ProcessStats.Fetches;
    // Without an application generator the name is still written, with an empty string.
    Context->SetValues(name, generator ? generator->NextValueDirect(generators_.GetValue(name)) : std::string());
  }
  TXMLInstruction::DoProcess(Context, Input, Output);
}

}  // namespace voxa
