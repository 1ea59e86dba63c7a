// Pivoting a small XML document held as the text of a context value into ordinary context
// values, one per field, so that later steps and templates can address the fields by name.
#pragma once

#include <string>

#include "interfaces/IXMLContext.h"

namespace voxa {

class TWideStrings;

/// PivotEx with the path "*": every child element of the document element becomes a value.
void Pivot(const Ref<IXMLContext>& Context, const std::string& Name);
/// Parses the value Name and sets, for every node Path selects under the document element,
/// the value named after the node to the node's text. An empty value changes nothing.
void PivotEx(const Ref<IXMLContext>& Context, const std::string& Name, const std::string& Path);
/// Sets the values named by Fields (comma text of "Field" or "Field=Alias", each Field an XPath
/// under the document element) from the document held by the value Name, and keeps the parsed
/// document as the entry's cursor. An empty value clears the fields and the cursor. List, when
/// given, receives the field items.
void PivotFields(const Ref<IXMLContext>& Context, const std::string& Name, const std::string& Fields,
                 TWideStrings* List);

}  // namespace voxa
