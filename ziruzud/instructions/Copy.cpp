// TCopy: the field list and the run that fills the new output element.

#include "ziruzud/instructions/Copy.h"

#include <exception>

#include "foundation/TraceLog.h"

namespace voxa {

// Fills a new output element with one value per listed field, taking the first non-empty one from
// the input document, the context and the configured default. Preparation does the base's work,
// logs a deprecation warning if warnings are enabled, then reads the names into an ordered list
// and the defaults into a list keyed by name. A run walks the names and hands the filled element
// to the children as their output.
void TCopy::PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) {
  try {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    // After the base's work, so that the line names the instruction.
    if (LogWarningEnabled.load(std::memory_order_relaxed))
      LogWarning(Logger, dynamic_cast<ITraceRequest*>(XMLRequest().get()), ClassName,
                 (Gram ? Gram->Get_Name() : std::string()) + "." + Name +
                     " Copy instruction is deprecated and must be replaced by Assign instruction");
    ReadFieldsFromDOMElement(Element);
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TCopy.PrepareFromDOMElement - Name=" + Name);
    throw;
  }
}

// Both lists are cleared first, so a repeated preparation starts afresh. Fields A, B, A give three
// entries in fieldNames_, and both turns of A use the default of the last one.
void TCopy::ReadFieldsFromDOMElement(const Ref<IXMLCursor>& Element) {
  try {
    fieldNames_.clear();
    defaults_.Clear();
    for (Ref<IXMLCursor> field = Element->Select("Fields/Field"); !field->GetEOF(); field->Next()) {
      const std::string name = GetPropertyValue(field, "Name");
      fieldNames_.push_back(name);
      defaults_.SetValue(name, GetPropertyValue(field, "Value"));
    }
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TCopy.ReadFieldsFromDOMElement - Name=" + Name);
    throw;
  }
}

void TCopy::DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  if (!Output) throw Exception("TCopy - Name=" + Name + ": no output document");
  if (!Context) throw Exception("TCopy - Name=" + Name + ": no request context");
  const Ref<IXMLCursor> element = Output->AppendChild(Name, "");
  for (const std::string& name : fieldNames_) {
    ++ProcessStats.Fetches;
    std::string value = Input ? Input->GetValue(name) : std::string();
    // Empty counts as absent: an empty input value with "7" in the context writes "7".
    if (value.empty()) value = Context->GetValue(name);
    if (value.empty()) value = defaults_.GetValue(name);
    element->SetValue(name, value);
  }
  TXMLInstruction::DoProcess(Context, Input, element);
}

}  // namespace voxa
