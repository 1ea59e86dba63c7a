// TGenID (element GenID): fills request-context values from named identifier generators, one per
// Fields/Field (Name: the context value, Generator: the generator), in document order, then runs
// its children. With no generator, or one switched off, the values are empty.
#pragma once

#include <string>
#include <vector>

#include "foundation/WideStrings.h"
#include "ziruzud/XMLInstruction.h"

namespace voxa {

class TGenID : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TGenID";
  TGenID() : TXMLInstruction(ClassName) {}

  /// The field names in document order (a name given twice is listed twice).
  const std::vector<std::string>& GetFieldNames() const noexcept { return fieldNames_; }
  /// The generator of field Name (the last Field of that name gives it).
  std::string GetGenerator(const std::string& Name) const { return generators_.GetValue(Name); }

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override;
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;

 private:
  void ReadFieldsFromDOMElement(const Ref<IXMLCursor>& Element);

  std::vector<std::string> fieldNames_;
  TWideStrings generators_;  // name=generator
};

}  // namespace voxa
