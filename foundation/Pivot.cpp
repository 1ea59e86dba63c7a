// Pivot of XML documents held in context values: the document is parsed into a new cursor and
// its selected nodes or named fields are copied into the context as values.
#include "foundation/Pivot.h"

#include <memory>

#include "foundation/ContextUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"

namespace voxa {

namespace {

// Text and comment nodes that "*" also lists carry no field name of their own.
bool IsField(const std::string& nodeName) { return !nodeName.empty() && nodeName[0] != '#'; }

// Keeps D as the object of entry Name while its text stays readable. When the text came from a
// parent store (Profile, GlobalParams), the local entry that holds the object would hide it
// behind an empty value, so the text is copied into that entry with the origin it had.
void KeepDocument(const Ref<IXMLContext>& context, const std::string& name, const std::string& text,
                  TValueOrigin origin, const Ref<IXMLCursor>& document) {
  context->SetCursor(name, document);
  if (context->GetValues(name) != text) SetValueWithOrigin(context, name, text, origin);
}

// The target name of a field item: its alias, or the field itself.
void SplitItem(const TWideStrings& list, int index, std::string& field, std::string& target) {
  const std::string& item = list.Get(index);
  if (item.find('=') == std::string::npos) {
    field = target = item;
    return;
  }
  field = list.GetName(index);
  target = list.GetValueFromIndex(index);
  if (target.empty()) target = field;
}

}  // namespace

void Pivot(const Ref<IXMLContext>& Context, const std::string& Name) { PivotEx(Context, Name, "*"); }

void PivotEx(const Ref<IXMLContext>& Context, const std::string& Name, const std::string& Path) {
  std::string text;
  try {
    text = Context->GetValues(Name);
    if (text.empty()) return;
    // The fields are the document's text: they keep the origin of the value that held it.
    const TValueOrigin origin = ValueOrigin(Context, Name);
    const Ref<IXMLCursor> document = NewXMLCursor();
    document->LoadXML(text);
    for (const Ref<IXMLCursor> nodes = document->Select(Path); !nodes->GetEOF(); nodes->Next()) {
      const std::string nodeName = nodes->GetName();
      if (IsField(nodeName)) SetValueWithOrigin(Context, nodeName, nodes->GetValue("."), origin);
    }
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.Pivot - Invalid XML document " + text);
  }
}

void PivotFields(const Ref<IXMLContext>& Context, const std::string& Name, const std::string& Fields,
                 TWideStrings* List) {
  std::unique_ptr<TWideStrings> temporary;
  if (!List) {
    temporary = std::make_unique<TWideStrings>();
    List = temporary.get();
  }
  List->SetCommaText(Fields);
  std::string field, target;

  const std::string text = Context->GetValues(Name);
  // The fields are the document's text: they keep the origin of the value that held it.
  const TValueOrigin origin = ValueOrigin(Context, Name);
  if (text.empty()) {
    // Fields of an earlier document must not survive an empty one.
    for (int i = 0; i < List->GetCount(); ++i) {
      SplitItem(*List, i, field, target);
      SetValueWithOrigin(Context, target, "", origin);
    }
    Context->SetCursor(Name, nullptr);
    return;
  }

  const Ref<IXMLCursor> document = NewXMLCursor();
  try {
    document->LoadXML(text);
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.PivotFields - Invalid XML document in " + Name + " - " + text);
  }
  try {
    KeepDocument(Context, Name, text, origin, document);
    for (int i = 0; i < List->GetCount(); ++i) {
      SplitItem(*List, i, field, target);
      SetValueWithOrigin(Context, target, document->GetValue(field), origin);
    }
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.PivotFields - " + Name + " into " + Fields);
  }
}

}  // namespace voxa
