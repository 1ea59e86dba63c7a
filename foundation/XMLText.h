// Small XML texts: element names made safe, default-namespace declarations removed,
// plain tags, and a string list written as an XML list of CDATA items.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

class TWideStrings;

/// Name with every character that may not stand in an XML element name (at its place) replaced
/// by "_". Colons go too: an undeclared prefix would make the document malformed.
std::string XMLNameSafe(std::string_view Name);
/// S without its default-namespace declarations (xmlns="..."); prefixed ones stay.
std::string RemoveXmlns(std::string_view S);
/// Text for an element's content or a double-quoted attribute value: "&", "<", ">" and "\""
/// escaped, the characters XML forbids replaced (XMLCharSafe).
std::string XMLTextSafe(std::string_view Text);
/// "<Name>Value</Name>", without escaping.
std::string MakeTag(std::string_view Name, std::string_view Value);
/// The list as <RootName> with one <ItemName name="N"><![CDATA[V]]></ItemName> line per item.
std::string StringsToXML(const TWideStrings& List, const std::string& RootName, const std::string& ItemName);

}  // namespace voxa
