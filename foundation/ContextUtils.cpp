// String lists, contexts and cursors copied into one another.
#include "foundation/ContextUtils.h"

#include "foundation/WideStrings.h"

namespace voxa {

TValueOrigin ValueOrigin(const Ref<IXMLContext>& Context, const std::string& Name) {
  const Ref<IXMLContext2> context = Supports<IXMLContext2>(Context);
  if (!context) return TValueOrigin::Server;
  std::string server;
  // The found flag matters: without it, a name with no entry could compare equal as two empty
  // texts. A client entry with the same text as the server's still counts as Server.
  return context->FindServerValue(Name, server) && server == Context->GetValues(Name) ? TValueOrigin::Server
                                                                                      : TValueOrigin::Client;
}

void SetValueWithOrigin(const Ref<IXMLContext>& Context, const std::string& Name, const std::string& Value,
                        TValueOrigin Origin) {
  // Stays null for a Server origin as well as for a store without IXMLContext2, so both take the
  // plain SetValues path below.
  const Ref<IXMLContext2> context = Origin == TValueOrigin::Client ? Supports<IXMLContext2>(Context) : nullptr;
  if (context)
    context->SetClientValue(Name, Value);
  else
    Context->SetValues(Name, Value);
}

void ContextFromStrings(const Ref<IXMLContext>& Context, const TWideStrings& List, TValueOrigin Origin) {
  for (int i = 0; i < List.GetCount(); ++i) {
    const std::string name = List.GetName(i);
    // With no name to split off, the whole item text is used as the name.
    if (name.empty())
      SetValueWithOrigin(Context, List.Get(i), "", Origin);
    else
      SetValueWithOrigin(Context, name, List.GetValueFromIndex(i), Origin);
  }
}

void StringsFromContext(TWideStrings& List, const Ref<IXMLContext>& Context) {
  List.Clear();
  const int count = Context->GetCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = Context->GetName(i);
    // The value is read by name, not by position, so the item holds what an ordinary read of that
    // name gives.
    List.Add(name + "=" + Context->GetValue(name));
  }
}

// List is not cleared first, so items under other names stay. Params are set in document order, a
// later one over an earlier one with the same Name.
void ParamsFromCursor(TWideStrings& List, const Ref<IXMLCursor>& Cursor) {
  const Ref<IXMLCursor> params = Cursor->Select("Param");
  for (params->First(); !params->GetEOF(); params->Next())
    List.SetValue(params->GetValue("Name"), params->GetValue("Value"));
}

std::string GetUserIdentity(const Ref<IXMLContext>& Context) {
  const Ref<IXMLContext2> context = Supports<IXMLContext2>(Context);
  // The order is the priority, and an empty value passes on to the next name.
  for (const char* name : {"VOXA_UserID", "USER_PSN", "Request.RemoteAddr"}) {
    // A store of another kind cannot tell client values apart; its ordinary read is all there is.
    const std::string value = context ? context->GetServerValue(name) : Context->GetValues(name);
    if (!value.empty()) return value;
  }
  return "0";
}

}  // namespace voxa
