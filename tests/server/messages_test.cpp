// Messages by code: the request's language, the fall-back to ENGLISH, placeholders, codes that are
// no codes, and languages compared as names (a request's text never becomes an XPath).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "tests/server/DescribedModules.h"

namespace voxa {
namespace {

using testing::CurrentApplication;

class MessagesTest : public ::testing::Test {
 protected:
  MessagesTest() {
    application->InitParams->SetValue("VOXA_MessagesFile", VOXA_SOURCE_DIR "/tests/server/data/messages/Messages.xml");
    application->ReadMessagesAndProfilesSettings();
  }
  std::string Message(const std::string& Code, const std::string& Language) {
    const Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    const Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
    // What the client chooses: its language and the values its messages show.
    if (!Language.empty()) context->SetClientValue("VOXA_Language", Language);
    context->SetClientValue("UserName", "Ana");
    return application->GetMessage(Code, request, request->GetContext());
  }

  CurrentApplication application;
};

TEST_F(MessagesTest, AMessageInTheRequestsLanguageElseInEnglish) {
  const struct {
    const char* language;
    const char* code;
    const char* message;
  } cases[] = {
      {"", "VOXA_ACCESS_DENIED", "Access denied"},
      {"FRENCH", "VOXA_ACCESS_DENIED", "Accès refusé"},
      {"french", "VOXA_ACCESS_DENIED", "Accès refusé"},
      {"FRENCH", "ONLY_ENGLISH", "Only in English"},
      {"GERMAN", "VOXA_ACCESS_DENIED", "Access denied"},
      {"FRENCH", "GREETING", "Bonjour Ana"},
      {"ENGLISH", "GREETING", "Hello Ana"},
      {"FRENCH", "NOWHERE", "NOWHERE"},
      {"FRENCH", "voxa_access_denied", "voxa_access_denied"},  // codes keep their letter case
      // A language is a name, never a path: this one names no language.
      {"FRENCH/VOXA_ACCESS_DENIED | //ENGLISH", "ONLY_ENGLISH", "Only in English"},
      {"*", "VOXA_ACCESS_DENIED", "Access denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.code, c.language), c.message) << c.language << " " << c.code;
}

TEST_F(MessagesTest, TextThatIsNoCodeIsReturnedWithoutReadingTheFile) {
  application->MessagesFileName = "/nonexistent/Messages.xml";
  for (const char* text : {"", "Disk full", "a.b", "VOXA_ACCESS_DENIED!", "Zugriff verweigert: ü"})
    EXPECT_EQ(Message(text, "FRENCH"), text);
  const Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  EXPECT_THROW(application->GetMessage("VOXA_ACCESS_DENIED", request, request->GetContext()), Exception);
  ASSERT_NE(request->GetLogErrors(), nullptr);
  EXPECT_EQ(request->GetLogErrors()->Get(0), "TXMLApplication.GetMessage");
}

}  // namespace
}  // namespace voxa
