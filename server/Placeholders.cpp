// Placeholder expansion: "{$" name "}" replaced from a context, else the settings, else the
// aliases document.
#include "foundation/StringBuilder.h"
#include "server/XMLApplication.h"

namespace voxa {

std::string TXMLApplication::ExpandMacros(const std::string& Text, const Ref<IXMLContext>& Context) {
  return ExpandMacros(Text, Context, nullptr);
}

std::string TXMLApplication::ExpandMacros(const std::string& Text, const Ref<IXMLContext>& Context,
                                          const TMacroFilter& Filter) {
  TWideStringBuilder result;
  result.SetCapacity(Text.size() * 2);
  std::size_t position = 0;
  for (;;) {
    const std::size_t open = Text.find("{$", position);
    if (open == std::string::npos) break;
    const std::size_t close = Text.find('}', open);
    // An unterminated "{$" and everything after it stay as they are.
    if (close == std::string::npos) break;
    result.Append(std::string_view(Text).substr(position, open - position));
    bool fromClient = false;
    std::string value = MacroValue(Text.substr(open + 2, close - open - 2), Context, fromClient);
    result.Append(Filter ? Filter(std::move(value), fromClient) : value);
    position = close + 1;
  }
  result.Append(std::string_view(Text).substr(position));
  return std::move(result).GetString();
}

std::string TXMLApplication::ExpandMacrosIntf(const std::string& Text, const Ref<IXMLContext>& Context) {
  // Its own reference: the context stays alive for the call even if its owner lets it go.
  const Ref<IXMLContext> held = Context;
  return ExpandMacros(Text, held);
}

// The first non-empty value of Name: the context's (with its parents), the settings', then the
// text the name selects as a path in the aliases document. Values are not expanded again.
// FromClient: the context gave a value that is not its server value of that name.
std::string TXMLApplication::MacroValue(const std::string& Name, const Ref<IXMLContext>& Context, bool& FromClient) {
  if (Context) {
    std::string value = Context->GetValue(Name);
    if (!value.empty()) {
      const Ref<IXMLContext2> values = Supports<IXMLContext2>(Context);
      std::string server;
      FromClient = !values || !values->FindServerValue(Name, server) || server != value;
      return value;
    }
  }
  if (InitParams) {
    std::string value = InitParams->GetValue(Name);
    if (!value.empty()) return value;
  }
  if (!Aliases) return {};
  try {
    return Aliases->GetValue(Name);
  } catch (const Exception&) {
    return {};  // a name that is no valid path counts as absent
  }
}

}  // namespace voxa
