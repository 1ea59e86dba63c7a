// Transfers between string lists, contexts and XML cursors, and the user identity of a context.
#pragma once

#include <string>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"

namespace voxa {

class TWideStrings;

/// Who wrote what GetValues(Name) answers: Server when a server entry gives that text, else
/// Client (also when nothing answers). A store that keeps no origins answers Server.
TValueOrigin ValueOrigin(const Ref<IXMLContext>& Context, const std::string& Name);
/// Sets Name to Value as a value of Origin (a store that keeps no origins takes a plain write).
void SetValueWithOrigin(const Ref<IXMLContext>& Context, const std::string& Name, const std::string& Value,
                        TValueOrigin Origin);
/// Sets one context value per Name=Value item, each of Origin (a list keeps no origins: the
/// caller names where its items came from); an item without a name becomes a name with an empty value.
void ContextFromStrings(const Ref<IXMLContext>& Context, const TWideStrings& List, TValueOrigin Origin);
/// Replaces List by one Name=Value item per entry of the context (values read in layers).
void StringsFromContext(TWideStrings& List, const Ref<IXMLContext>& Context);
/// Sets List's Name=Value items from the Param elements (Name, Value) under the cursor's node.
void ParamsFromCursor(TWideStrings& List, const Ref<IXMLCursor>& Cursor);
/// Who a trace line names: "VOXA_UserID", else "USER_PSN", else "Request.RemoteAddr", else "0".
/// Only server values count, so that a request cannot name a user of its own choosing.
std::string GetUserIdentity(const Ref<IXMLContext>& Context);

}  // namespace voxa
