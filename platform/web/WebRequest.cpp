// The web request stand-in: header fields by name and the direct body writer.
#include "platform/web/WebRequest.h"

#include "platform/rtl/SysUtils.h"

namespace voxa {

std::string TWebRequest::GetFieldByName(std::string_view Name) const {
  for (const auto& [name, value] : Fields)
    if (SameText(name, Name)) return value;
  return {};
}

void TWebRequest::SetField(std::string_view Name, std::string_view Value) {
  for (auto& [name, value] : Fields)
    if (SameText(name, Name)) {
      value = Value;
      return;
    }
  Fields.emplace_back(Name, Value);
}

void TWebRequest::WriteString(std::string_view Text) {
  if (Writer)
    Writer(Text);
  else
    Written.append(Text);
}

}  // namespace voxa
