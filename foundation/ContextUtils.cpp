// String lists, contexts and cursors copied into one another.
#include "foundation/ContextUtils.h"

#include "foundation/WideStrings.h"

namespace voxa {

void ContextFromStrings(const Ref<IXMLContext>& Context, const TWideStrings& List) {
  for (int i = 0; i < List.GetCount(); ++i) {
    const std::string name = List.GetName(i);
    if (name.empty())
      Context->SetValues(List.Get(i), "");
    else
      Context->SetValues(name, List.GetValueFromIndex(i));
  }
}

void StringsFromContext(TWideStrings& List, const Ref<IXMLContext>& Context) {
  List.Clear();
  const int count = Context->GetCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = Context->GetName(i);
    List.Add(name + "=" + Context->GetValue(name));
  }
}

void ParamsFromCursor(TWideStrings& List, const Ref<IXMLCursor>& Cursor) {
  const Ref<IXMLCursor> params = Cursor->Select("Param");
  for (params->First(); !params->GetEOF(); params->Next())
    List.SetValue(params->GetValue("Name"), params->GetValue("Value"));
}

std::string GetUserIdentity(const Ref<IXMLContext>& Context) {
  const Ref<IXMLContext2> context = Supports<IXMLContext2>(Context);
  for (const char* name : {"VOXA_UserID", "USER_PSN", "Request.RemoteAddr"}) {
    // A store of another kind cannot tell client values apart; its ordinary read is all there is.
    const std::string value = context ? context->GetServerValue(name) : Context->GetValues(name);
    if (!value.empty()) return value;
  }
  return "0";
}

}  // namespace voxa
