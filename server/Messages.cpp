// Messages by code: the messages file holds one element per language, each with one element per
// message code. Languages and codes are compared with the element names here, so no request
// value reaches an XPath. Also the settings that name the messages and profiles files.
#include <string>

#include "foundation/PathUtils.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "platform/Exception.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

constexpr const char* kDefaultLanguage = "ENGLISH";

bool IsMessageCode(const std::string& Code) {
  if (Code.empty()) return false;
  for (const char c : Code)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// The child element of Parent named Name (ignoring letter case when asked); none when none.
Ref<IXMLCursor> ChildElement(const Ref<IXMLCursor>& Parent, const std::string& Name, bool IgnoreCase) {
  for (Ref<IXMLCursor> child = Parent->Select("./*"); !child->GetEOF(); child->Next())
    if (IgnoreCase ? WideCompareText(child->GetName(), Name) == 0 : child->GetName() == Name) return child->Select(".");
  return nullptr;
}

// The message Code under the language element Language; none when either is missing.
Ref<IXMLCursor> FindMessage(const Ref<IXMLCursor>& Root, const std::string& Language, const std::string& Code) {
  const Ref<IXMLCursor> language = ChildElement(Root, Language, true);
  return language ? ChildElement(language, Code, false) : nullptr;
}

std::string FileSetting(TXMLApplication& Application, const char* Name) {
  const std::string value = Application.InitParams->GetServerValue(Name);
  return value.empty() ? value : ExpandPath(value, Application.RootDir);
}

}  // namespace

void TXMLApplication::ReadMessagesAndProfilesSettings() {
  HiddenNames.SetCommaText(InitParams->GetServerValue("VOXA_HiddenNames"));
  MessagesFileName = FileSetting(*this, "VOXA_MessagesFile");
  ProfilesFileName = FileSetting(*this, "VOXA_ProfilesFile");
  ProfilesDefaultsFileName = FileSetting(*this, "VOXA_ProfilesDefaultsFile");
}

std::string TXMLApplication::GetMessage(const std::string& Code, const Ref<IXMLRequest>& Request,
                                        const Ref<IXMLContext>& Context) {
  try {
    if (!IsMessageCode(Code) || MessagesFileName.empty()) return Code;
    const Ref<IXMLCursor> document = MessagesDoc
                                         .Refresh(MessagesFileName,
                                                  [](const std::string& FileName) {
                                                    Ref<IXMLCursor> loaded = NewXMLCursor();
                                                    loaded->Load(FileName);
                                                    return loaded;
                                                  })
                                         .Document;
    if (!document || document->GetEOF()) return Code;
    const Ref<IXMLCursor> root = document->Select(".");
    const Ref<IXMLContext> values = Request ? Request->GetContext() : Context;
    std::string language = values ? values->GetValues("VOXA_Language") : std::string();
    if (language.empty()) language = kDefaultLanguage;
    Ref<IXMLCursor> message = FindMessage(root, language, Code);
    if (!message && WideCompareText(language, kDefaultLanguage) != 0) message = FindMessage(root, kDefaultLanguage, Code);
    return message ? ExpandMacros(message->GetValue("."), Context) : Code;
  } catch (...) {
    if (Request) Request->LogError("TXMLApplication.GetMessage");
    throw;
  }
}

}  // namespace voxa
