// TAssign (element Assign): moves values between the places a gram reaches. Each Fields/Field
// names a value (Name, written at the destination), where it is read (Source, under
// SourceField), a template for an empty value (Value) and where it goes (Destination); its own
// Skip condition passes it over. The fields run in document order, then the children, with the
// instruction's output element (a new element named after the instruction, or with
// SkipContainer the parent's output itself) as their output document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ziruzud/XMLInstruction.h"

namespace voxa {

/// Where a field's value comes from (Source, upper-cased; any other text is the context).
enum TAssignSource { asContext, asInput, asOutput, asCookies, asInitParams, asGlobalParams, asProfile, asSession,
                     asTemplate, asXMLCursor };
/// Where a field's value goes (Destination, upper-cased; any other text is the output element).
enum TAssignDestination { adOutput, adInput, adParentOutput, adContext, adCookies, adProfile, adSession, adXMLCursor,
                          adOutputXML };

TAssignSource AssignSourceOf(const std::string& Source);
TAssignDestination AssignDestinationOf(const std::string& Destination);

class TAssign : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TAssign";
  TAssign() : TXMLInstruction(ClassName) {}

  /// The child element SkipContainer is "1": the fields go straight into the parent's output.
  bool SkipContainer = false;

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override;
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;

 private:
  struct TField {
    std::string Name;
    std::string SourceField;
    std::string Value;
    TAssignSource Source = asContext;
    TAssignDestination Destination = adOutput;
    // The field's own Skip (none when empty): each field keeps its own, whatever its Name.
    std::unique_ptr<TBoolExpression> Skip;
  };
  // The value of Field from its source; Held receives the document of an XMLCURSOR source.
  std::string ReadValue(const TField& Field, const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input,
                        const Ref<IXMLCursor>& Output, const Ref<IXMLRequest2>& Request, Ref<IXMLCursor>& Held);
  void WriteValue(const TField& Field, const std::string& Value, const Ref<IXMLCursor>& Held,
                  const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                  const Ref<IXMLCursor>& Element, const Ref<IXMLRequest2>& Request);

  std::vector<TField> fields_;
};

}  // namespace voxa
