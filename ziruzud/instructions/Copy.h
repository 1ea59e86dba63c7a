// TCopy (element Copy): the older form of Assign. It appends an element named after the
// instruction to its output document and writes into it, for each Fields/Field in document
// order, the input document's value of the field's Name, else the context's, else the field's
// Value; then runs its children with that element as their output document. Logs that it is
// deprecated when prepared.
#pragma once

#include <string>
#include <vector>

#include "foundation/WideStrings.h"
#include "ziruzud/XMLInstruction.h"

namespace voxa {

class TCopy : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TCopy";
  TCopy() : TXMLInstruction(ClassName) {}

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override;
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;

 private:
  void ReadFieldsFromDOMElement(const Ref<IXMLCursor>& Element);

  std::vector<std::string> fieldNames_;  // in document order
  TWideStrings defaults_;                // name=value; a later field of the same name replaces it
};

}  // namespace voxa
