// Small XML texts built from names, values and string lists.
#include "foundation/XMLText.h"

#include "foundation/RaiseWithContext.h"
#include "foundation/TextUtils.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "platform/Utf8.h"
#include "platform/xml/XmlChars.h"

namespace voxa {

namespace {

// NameStartChar of XML 1.0 (fifth edition), without the colon.
bool IsNameStartChar(char32_t c) {
  // The range from 0xFDF0 stops at 0xFFFC, one short of the standard's 0xFFFD, so the replacement
  // character is refused. XMLNameSafe relies on that.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFC) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

std::string XMLTextSafe(std::string_view Text) {
  // Going byte by byte is sound because the bytes of a multi-byte UTF-8 character are all 0x80 or
  // above and match no case. Entities already in the text are escaped again: "&lt;" becomes
  // "&amp;lt;".
  const std::string s = XMLCharSafe(Text);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string XMLNameSafe(std::string_view Name) {
  std::string out;
  out.reserve(Name.size());
  std::size_t pos = 0;
  bool first = true;
  while (pos < Name.size()) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(Name, pos);
    // U+FFFD here stands for a malformed byte sequence as well; neither may stand in a name.
    if (first ? IsNameStartChar(cp) : IsNameChar(cp))
      out.append(Name.substr(start, pos - start));
    else
      out += '_';
    // Cleared after a replaced character too, since the underscore now holds the first place: "1a
    // b" becomes "_a_b" and "12" becomes "_2".
    first = false;
  }
  return out;
}

std::string RemoveXmlns(std::string_view S) {
  static constexpr std::string_view declaration = "xmlns=\"";
  std::string out(S);
  std::size_t from = 0;
  while (true) {
    const std::size_t p = out.find(declaration, from);
    if (p == std::string::npos) break;
    const std::size_t q = out.find('"', p + declaration.size());
    // An unterminated declaration ends the removal; the rest stays as it is.
    if (q == std::string::npos) break;
    // In a xmlns="u" p is 2 and q is 10, so nine characters go, closing quote included, and the
    // space before them stays. The next search starts at p, where the following text has moved.
    out.erase(p, q - p + 1);
    from = p;
  }
  return out;
}

std::string MakeTag(std::string_view Name, std::string_view Value) {
  std::string out;
  // The 5 counts the fixed characters: one "<", two ">" and the two of "</".
  out.reserve(2 * Name.size() + Value.size() + 5);
  out.append("<").append(Name).append(">").append(Value).append("</").append(Name).append(">");
  return out;
}

std::string StringsToXML(const TWideStrings& List, const std::string& RootName, const std::string& ItemName) {
  if (LogDebugEnabled) LogDebug(Logger, nullptr, "XMLUtils", "begin StringsToXML " + RootName);
  std::string xml;
  try {
    xml.reserve(1048576);
    xml.append("<").append(RootName).append(">\r\n");
    for (int i = 0; i < List.GetCount(); ++i) {
      const std::string item = List.Get(i);
      const std::size_t eq = item.find('=');
      // The split is at the first "=", so "a=b=c" gives the name "a" and the value "b=c"; without
      // "=" both are empty. The views point into item, which must outlive their use below.
      const std::string_view name = eq == std::string::npos ? std::string_view() : std::string_view(item).substr(0, eq);
      const std::string_view value = eq == std::string::npos ? std::string_view() : std::string_view(item).substr(eq + 1);
      // The name stands in a quoted attribute and needs entity escaping; the value stands in
      // CDATA, where entities would be read literally. ItemName and RootName are written
      // unchanged, so the caller must pass valid element names.
      xml.append("\t<").append(ItemName).append(" name=\"").append(XMLTextSafe(name)).append("\"><![CDATA[");
      xml.append(CDataSafe(value)).append("]]></").append(ItemName).append(">\r\n");
    }
    xml.append("</").append(RootName).append(">");
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.StringsToXML");
  }
  if (LogDebugEnabled) LogDebug(Logger, nullptr, "XMLUtils", "end StringsToXML " + RootName);
  return xml;
}

}  // namespace voxa
