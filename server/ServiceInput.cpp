// TXMLService: the input document of a run. A caller's document is taken as it is; for the action
// of a request the document comes from the request context: rows pivoted out of flat
// name[index].field values (VOXA_Pivot), nested rows described by an XML template
// (VOXA_PivotXML), or an XML text posted in one value. The input stylesheet (PreXSL) then
// reshapes it. Client text is parsed in the DOM's data mode: no DTD is loaded and no entity
// declared, so a posted document cannot reach files or the network, nor grow without bound.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLText.h"
#include "platform/xml/XmlDocument.h"
#include "server/XMLApplication.h"
#include "server/XMLService.h"

namespace voxa {

namespace {

// The Context document the pivots fill: its declaration names the setting VOXA_Encoding.
Ref<IXMLCursor> NewContextDocument() {
  std::string encoding;
  if (TXMLApplication* application = TXMLApplication::Current()) encoding = application->InitParams->GetValue("VOXA_Encoding");
  const std::string declaration =
      encoding.empty() ? "<?xml version=\"1.0\"?>" : "<?xml version=\"1.0\" encoding=\"" + XMLTextSafe(encoding) + "\"?>";
  Ref<IXMLCursor> document = MakeRef<TXMLCursor>();
  document->LoadXML(declaration + "<Context></Context>");
  return document;
}

// A new document of Text; a text that does not parse adds Line to the request's error list.
Ref<IXMLCursor> ParseDocument(TXMLService& Service, const std::string& Text, const std::string& Line) {
  Ref<IXMLCursor> document = MakeRef<TXMLCursor>();
  try {
    document->LoadXML(Text);
  } catch (...) {
    Service.GetXMLRequest()->LogError(Line);
    throw;
  }
  return document;
}

// An element name without a prefix.
bool IsPlainName(std::string_view Name) {
  return Name.find(':') == std::string_view::npos && XmlDocument::IsValidName(Name);
}

// A field of a row: an element name, or "@" and an attribute name. A namespace declaration is
// no field: written out it would move the row into another namespace.
bool IsFieldName(std::string_view Name) {
  if (Name.empty() || Name[0] != '@') return IsPlainName(Name);
  return Name != "@xmlns" && IsPlainName(Name.substr(1));
}

// The rest of a value name after its row key (row name and "["): the decimal index up to "]",
// and what follows the "]" and the one character after it (the "."). False when there is no
// "]" or no number before it.
bool ReadRowIndex(std::string_view Rest, int& Index, std::string_view& Field) {
  const std::size_t close = Rest.find(']');
  if (close == 0 || close == std::string_view::npos || close > 9) return false;
  int index = 0;
  for (std::size_t i = 0; i < close; ++i) {
    if (Rest[i] < '0' || Rest[i] > '9') return false;
    index = index * 10 + (Rest[i] - '0');
  }
  Index = index;
  Field = Rest.size() > close + 2 ? Rest.substr(close + 2) : std::string_view();
  return true;
}

// One row element and the fields written into it, found by name in code (never by an XPath
// made of a value's name).
class TPivotRow {
 public:
  explicit TPivotRow(Ref<IXMLCursor> Element) : element_(std::move(Element)) {}

  const Ref<IXMLCursor>& Element() const noexcept { return element_; }

  // Sets the field (IsFieldName) to Value, creating its element on first use.
  void SetField(std::string_view Field, const std::string& Value) {
    if (Field[0] == '@') {
      element_->SetAttribute(std::string(Field.substr(1)), Value);
      return;
    }
    for (auto& [name, cursor] : fields_)
      if (name == Field) {
        cursor->SetValue(".", Value);
        return;
      }
    fields_.emplace_back(std::string(Field), element_->AppendChild(std::string(Field), Value));
  }

 private:
  Ref<IXMLCursor> element_;
  std::vector<std::pair<std::string, Ref<IXMLCursor>>> fields_;
};

}  // namespace

Ref<IXMLCursor> TXMLService::CreateInputDoc(const Ref<IXMLContext>& Context) {
  const std::string pivot = Context->GetValue("VOXA_Pivot");
  if (!pivot.empty()) return PivotContext(Context, pivot);
  const std::string pivotXML = Context->GetValue("VOXA_PivotXML");
  if (!pivotXML.empty()) return PivotXMLContext(Context, pivotXML);
  std::string text = Context->GetValue("InputDoc");
  if (text.empty()) text = Context->GetValue("VOXA_InputDoc");
  if (text.empty()) return nullptr;
  return ParseDocument(*this, text, "TXMLService.CreateDocument.CreateInputDoc - Name=" + Name);
}

Ref<IXMLCursor> TXMLService::PivotContext(const Ref<IXMLContext>& Context, const std::string& RowNames) {
  try {
    Ref<IXMLCursor> document = NewContextDocument();
    TWideStrings rows;
    rows.SetCommaText(RowNames);
    const int count = Context->GetCount();
    for (int r = 0; r < rows.GetCount(); ++r) {
      const std::string& row = rows.Get(r);
      if (row.empty()) continue;
      const std::string key = row + "[";
      int last = -1;
      TPivotRow current(nullptr);
      for (int i = 0; i < count; ++i) {
        const std::string name = Context->GetName(i);
        if (name.compare(0, key.size(), key) != 0) continue;
        int index = 0;
        std::string_view field;
        if (!ReadRowIndex(std::string_view(name).substr(key.size()), index, field) || !IsFieldName(field)) continue;
        if (index != last) {
          current = TPivotRow(document->AppendChild(row, ""));
          last = index;
        }
        current.SetField(field, Context->GetValueAt(i));
      }
    }
    return document;
  } catch (...) {
    GetXMLRequest()->LogError("TXMLService.PivotContext - Pivot=" + RowNames);
    throw;
  }
}

Ref<IXMLCursor> TXMLService::PivotXMLContext(const Ref<IXMLContext>& Context, const std::string& Template) {
  try {
    Ref<IXMLCursor> document = NewContextDocument();
    Ref<IXMLCursor> rows = MakeRef<TXMLCursor>();
    rows->LoadXML(Template);
    PivotXMLLevel(Context, rows->GetName(), "", 0, rows, document);
    return document;
  } catch (...) {
    GetXMLRequest()->LogError("TXMLService.PivotXMLContext - Pivot=" + Template);
    throw;
  }
}

void TXMLService::PivotXMLLevel(const Ref<IXMLContext>& Context, const std::string& RowName,
                                const std::string& Prefix, int Start, const Ref<IXMLCursor>& TemplateNode,
                                const Ref<IXMLCursor>& Destination) {
  const std::string key = Prefix + RowName + "[";
  const int count = Context->GetCount();
  int last = -1;
  TPivotRow current(nullptr);
  for (int i = Start; i < count; ++i) {
    const std::string name = Context->GetName(i);
    if (name.compare(0, key.size(), key) != 0) continue;
    int index = 0;
    std::string_view field;
    if (!ReadRowIndex(std::string_view(name).substr(key.size()), index, field)) continue;
    // A rest with "[" belongs to a deeper row; it still starts a row at this level.
    const bool deeper = field.find('[') != std::string_view::npos;
    if (!deeper && !IsFieldName(field)) continue;
    if (index != last) {
      current = TPivotRow(Destination->AppendChild(RowName, ""));
      last = index;
      const std::string childPrefix = key + std::to_string(index) + "].";
      for (Ref<IXMLCursor> child = TemplateNode->Select("./*"); !child->GetEOF(); child->Next())
        PivotXMLLevel(Context, child->GetName(), childPrefix, i, child, current.Element());
    }
    if (!deeper) current.SetField(field, Context->GetValueAt(i));
  }
}

Ref<IXMLCursor> TXMLService::CreateContextXMLDOMDocument(const Ref<IXMLContext>& Context) {
  try {
    Ref<IXMLCursor> document = NewContextDocument();
    const int count = Context->GetCount();
    for (int i = 0; i < count; ++i) {
      const std::string name = Context->GetName(i);
      // A name that cannot be an element name is written the way the context's own XML writes it;
      // one that the DOM refuses even so (letters it does not take as name letters) is left out.
      const std::string element = XMLNameSafe(name);
      if (XmlDocument::IsValidName(element)) document->AppendChildElement(element, Context->GetValueAt(i));
    }
    return document;
  } catch (...) {
    GetXMLRequest()->LogError("TXMLService.CreateContextXMLDOMDocument - Name=" + Name);
    throw;
  }
}

Ref<IXMLCursor> TXMLService::PreXSLProcessing(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLContext>& Context) {
  if (PreXSL.empty()) return InputDoc;
  try {
    const Ref<IXMLCursor> input = InputDoc ? InputDoc : CreateContextXMLDOMDocument(Context);
    return ParseDocument(*this, GetXSLProc(PreXSL, Context)->Process(input),
                         "TXMLService.PreXSLProcessing - LoadXML - Name=" + Name);
  } catch (...) {
    GetXMLRequest()->LogError("TXMLService.CreateDocument.PreXSLProcessing - Name=" + Name);
    throw;
  }
}

}  // namespace voxa
