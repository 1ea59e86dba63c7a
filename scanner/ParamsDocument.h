// The dealer web application's parameters document (MoviraParams.xml) and the rules by
// which a scan applies it: e-mail addresses to ignore, loyalty items to look for in the
// printed text, and company names that flag a customer. Values are compared in code,
// never spliced into an XPath.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/IXMLCursor.h"

namespace voxa {

/// Loads the parameters file into a new document cursor; raises when missing or malformed.
Ref<IXMLCursor> LoadParamsDocument(const std::string& FileName);

/// True when FileName loads as XML whose root element is "document".
bool IsParamsDocumentFile(const std::string& FileName);

/// The e-mail exclusion: empty when Address begins with one of the "ExclMail" prefixes
/// (exact case; an empty prefix excludes every address), else Address unchanged.
std::string ExcludeMail(const Ref<IXMLCursor>& Params, std::string Address);

/// "OK" when some line of Text, from the 31st line of its page on, holds Label and, after
/// the first character of Label's first occurrence, Value; else empty. A page starts after
/// a line holding a form feed; a last fragment without CR LF is not examined.
std::string FindLabelAndValue(std::string_view Text, std::string_view Label, std::string_view Value);

/// The loyalty items found in SpoolText (the MVItems value): the "AbbrInfo" of each
/// matching item, ";"-separated, in document order. Empty for an unknown document kind
/// or a category that is not listed; the workshop's "AbbrInfo" filters the items.
std::string GetMVItems(const Ref<IXMLCursor>& Params, std::string_view SpoolText, const std::string& TypeDocument,
                       const std::string& Category, const std::string& Workshop);

/// The excluded company (the MVExcludeSoc value): the first "ExclSoc" C such that C + " "
/// occurs in CustomerName + " " (exact case); empty when none does.
std::string GetMVExcludeSoc(const Ref<IXMLCursor>& Params, const std::string& CustomerName);

}  // namespace voxa
