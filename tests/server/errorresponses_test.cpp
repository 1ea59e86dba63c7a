// Error responses: which response a failure gets (error page, exception document, SOAP fault, XML
// error body, simple HTML body), what the client sees of it, the request error file without hidden
// values, the switches read from the server side only, and the event-log entry.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "server/ApplicationEvents.h"
#include "server/ConfigurationFiles.h"
#include "server/EventArgs.h"
#include "server/ModuleDescription.h"
#include "server/XMLApplication.h"
#include "server/XMLCollectionPool.h"
#include "server/XMLModule.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CurrentApplication;
using testing::TempDir;

namespace fs = std::filesystem;

// Pool User: the action Fail fails with the context's Message.
class TFailingWM : public TXMLModule {
 public:
  explicit TFailingWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TFailingWM"; }
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TFailingWM",
        .Parent = &TXMLModule::Description(),
        .Components = {{"TXMLComponent", "Fail", {}, {{"BeforeXMLService", "Fail"}}}},
        .Handlers = {Handler<&TFailingWM::Fail>("Fail")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
  void Fail(TObject*, const Ref<IXMLService>&, bool&) { throw EUser(GetContext()->GetValue("Message")); }
};

// Pool VOXAAdm: the error page FormError shows what it was given, or fails when asked to.
class TErrorPageWM : public TXMLModule {
 public:
  explicit TErrorPageWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TErrorPageWM"; }
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TErrorPageWM",
        .Parent = &TXMLModule::Description(),
        .Components = {{"TXMLComponent", "FormError", {}, {{"BeforeXMLService", "Page"}}}},
        .Handlers = {Handler<&TErrorPageWM::Page>("Page")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
  void Page(TObject*, const Ref<IXMLService>&, bool& Handled) {
    const Ref<IXMLContext> context = GetContext();
    if (context->GetValue("PageFails") == "1") throw Exception("the page failed");
    GetXMLRequest()->SetContent("page:" + context->GetValue("ExceptionMessage") + "|" +
                                context->GetValue("VOXA_ExceptionXML"));
    Handled = true;
  }
};

// The files below Dir, recursively.
std::vector<fs::path> FilesBelow(const fs::path& Dir) {
  std::vector<fs::path> files;
  if (fs::exists(Dir))
    for (const auto& entry : fs::recursive_directory_iterator(Dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

class ErrorResponsesTest : public ::testing::Test {
 protected:
  ErrorResponsesTest() {
    HostSetup();  // the clock base of the error files' names
    application->RootDir = dir.Path().string();
    application->InitParams->SetValue("VOXA_LogDir", "Logs");
  }

  // A request on web objects of its own, with the settings.
  Ref<TXMLRequest> NewRequest() {
    webRequests.push_back(std::make_unique<TWebRequest>());
    webResponses.push_back(std::make_unique<TWebResponse>());
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(webRequests.back().get(), webResponses.back().get());
    request->SetParams(application->InitParams);
    return request;
  }
  TWebResponse& ResponseOf(size_t Index) { return *webResponses.at(Index); }
  std::string Header(TWebResponse& Response, const std::string& Name) {
    for (const auto& [name, value] : Response.CustomHeaders())
      if (name == Name) return value;
    return {};
  }
  std::vector<fs::path> ErrorFiles() { return FilesBelow(dir / "Logs"); }

  TempDir dir{"errors"};
  CurrentApplication application{"/srv/app"};
  std::vector<std::unique_ptr<TWebRequest>> webRequests;
  std::vector<std::unique_ptr<TWebResponse>> webResponses;
};

TEST_F(ErrorResponsesTest, TheResponseFollowsTheKindOfFailureAndTheOutputFormat) {
  const struct {
    const char* name;
    bool exit;
    const char* outputFormat;
    const char* serverValue;  // "Name=Value" written by the server, or empty
    const char* clientValue;  // "Name=Value" sent by the client, or empty
    const char* contentType;
    const char* body;  // a piece of the content
    bool errorFile;
  } cases[] = {
      {"page road without the administration pool", false, "", "", "", "text/html",
       "<html><body>disk &lt;full&gt; &amp; more</body></html>", true},
      {"SOAP fault", false, "SOAP", "", "", "text/xml",
       "<SOAP-ENV:faultcode>SOAP-ENV:Server</SOAP-ENV:faultcode><SOAP-ENV:faultstring>disk &lt;full&gt; &amp; "
       "more</SOAP-ENV:faultstring>",
       true},
      {"exception document", false, "", "VOXA_DisplayFormError=0", "", "text/xml",
       "<LogItem><![CDATA[disk <full> & more]]></LogItem>", true},
      {"exit as XML", true, "XML", "", "", "text/xml", "<Code>Server</Code><Message><![CDATA[disk <full> & more]]>",
       false},
      {"exit as HTML", true, "", "", "", "text/html", "<html><body>disk &lt;full&gt; &amp; more</body></html>", false},
      {"exit as SOAP", true, "SOAP", "", "", "text/xml", "<SOAP-ENV:faultcode>SOAP-ENV:Server</SOAP-ENV:faultcode>",
       false},
      {"no error page", false, "XML", "VOXA_FormError=0", "", "text/xml", "<Error><Code>Server</Code>", false},
      // The client cannot switch the error page, the file or the exception document on or off.
      {"client's VOXA_FormError", false, "", "", "VOXA_FormError=0", "text/html", "<html><body>", true},
      {"client's VOXA_DisplayFormError", false, "", "", "VOXA_DisplayFormError=0", "text/html", "<html><body>",
       true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "Logs");
    const Ref<TXMLRequest> request = NewRequest();
    const Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
    context->SetClientValue("VOXA_OutputFormat", c.outputFormat);
    if (const std::string value = c.serverValue; !value.empty())
      context->SetValue(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    if (const std::string value = c.clientValue; !value.empty())
      context->SetClientValue(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    if (c.exit)
      application->HandleException(request, EVOXAExit("disk <full> & more"));
    else
      application->HandleException(request, EUser("disk <full> & more"));
    TWebResponse& response = ResponseOf(i);
    EXPECT_EQ(response.ContentType(), c.contentType);
    EXPECT_NE(request->GetContent().find(c.body), std::string::npos) << request->GetContent();
    EXPECT_EQ(Header(response, "ExceptionClass"), c.errorFile ? "EUser" : "");
    EXPECT_EQ(ErrorFiles().size(), c.errorFile ? 1u : 0u);
    EXPECT_EQ(request->GetLogErrors()->Get(0), "disk <full> & more");
  }
}

TEST_F(ErrorResponsesTest, TheErrorFileHoldsNoSecretAndTheClientGetsTheMessageOnly) {
  application->InitParams->SetValue("VOXA_HiddenNames", "CardNumber");
  application->InitParams->SetValue("VOXA_ContactEMail", "help<desk>@example.org");
  application->InitParams->SetValue("SMTP_Host", "mail.example.org");
  application->InitParams->SetValue("SMTP_Password", "smtp-secret");
  application->InitParams->SetValue("IM_Password", "im-secret");
  application->ReadMessagesAndProfilesSettings();
  const Ref<TXMLRequest> request = NewRequest();
  TWideStrings cookies;
  cookies.Add("VOXA_Session=cookie-secret");
  request->SetCookies(cookies);
  TWideStrings fields;
  fields.Add("HTTP_AUTHORIZATION=Basic auth-secret");
  fields.Add("HTTP_COOKIE=VOXA_Session=cookie-secret");
  fields.Add("HTTP_USER_AGENT=TestAgent");
  fields.Add("QUERY_STRING=Item=Wheel&Password=query-secret");
  request->SetHTTPFields(fields);
  const Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
  context->SetClientValue("Password", "form-secret");
  context->SetClientValue("CardNumber", "4111-card");
  context->SetClientValue("Item", "Wheel");
  context->SetClientValue("VOXA_Session", "cookie-secret");  // the host copies the cookies in
  context->SetValue("Request.URL", "/voxa/Orders?Item=Wheel&Pass%77ord=url-secret");
  context->SetValue("VOXA_DisplayFormError", "0");
  request->LogError("TXMLService.Execute - Name=Orders");
  application->HandleException(request, EUser("Order failed"));

  const std::vector<fs::path> files = ErrorFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string file = testing::ReadFile(files[0]);
  for (const char* kept : {"Order failed", "TXMLService.Execute - Name=Orders", "mail.example.org", "TestAgent",
                           "Wheel", "/voxa/Orders?Item=Wheel&Pass%77ord=********", "<Cookies>", "VOXA_Session"})
    EXPECT_NE(file.find(kept), std::string::npos) << kept << " in\n" << file;
  for (const char* secret : {"smtp-secret", "im-secret", "cookie-secret", "auth-secret", "form-secret", "4111-card",
                             "query-secret", "url-secret"})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in\n" << file;

  // The client: the message, the contact address escaped, no logged chain, no dump.
  const std::string body = request->GetContent();
  EXPECT_NE(body.find("<ContactEmail>help&lt;desk&gt;@example.org</ContactEmail>"), std::string::npos) << body;
  EXPECT_NE(body.find("<LogItem><![CDATA[Order failed]]></LogItem>"), std::string::npos) << body;
  EXPECT_NE(body.find("<URL><![CDATA[/voxa/Orders?Item=Wheel&Pass%77ord=url-secret]]></URL>"), std::string::npos)
      << body;  // the client's own address
  for (const char* absent : {"TXMLService.Execute", "mail.example.org", "TestAgent", "InitParams", "ContextItem"})
    EXPECT_EQ(body.find(absent), std::string::npos) << absent << " in\n" << body;
  // The file's name, as the client can quote it.
  EXPECT_NE(body.find("<LogFile>" + fs::relative(files[0], dir / "Logs").string() + "</LogFile>"), std::string::npos)
      << body;
}

TEST_F(ErrorResponsesTest, TheSwitchesOfFilesAndEventLogEntries) {
  // A socket of the test's own stands in for the system log.
  const std::string socketPath = (dir / "log.sock").string();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  application->EventLogSocket = socketPath;
  application->InitParams->SetValue("VOXA_InstanceName", "Orders Server");

  const struct {
    const char* saveEventLog;
    const char* saveEventLogNT;
    bool file;
    bool entry;
  } cases[] = {{"", "", true, false}, {"0", "", false, false}, {"0", "1", false, true}, {"1", "1", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.saveEventLog) + "/" + c.saveEventLogNT);
    fs::remove_all(dir / "Logs");
    application->InitParams->SetValue("VOXA_SaveEventLog", c.saveEventLog);
    application->InitParams->SetValue("VOXA_SaveEventLogNT", c.saveEventLogNT);
    const Ref<TXMLRequest> request = NewRequest();
    application->HandleException(request, EUser("line one\r\nline two"));
    EXPECT_EQ(ErrorFiles().size(), c.file ? 1u : 0u);
    char entry[512] = {};
    const ssize_t got = ::recv(fd, entry, sizeof entry - 1, MSG_DONTWAIT);
    EXPECT_EQ(got > 0, c.entry);
    if (got > 0) {
      const std::string text(entry, static_cast<size_t>(got));
      EXPECT_EQ(text.rfind("<11>", 0), 0u) << text;
      EXPECT_NE(text.find(" Orders_Server[" + std::to_string(::getpid()) + "]: line one  line two"), std::string::npos)
          << text;
    }
  }
  ::close(fd);
}

TEST_F(ErrorResponsesTest, AHandledOnExceptionLeavesTheResponseAndWritesNoFile) {
  application->OnException.push_back(TXMLApplicationOnExceptionEvent(
      [](const Ref<IDispatch>&, TXMLApplicationOnExceptionEventArgs& e) { e.Handled = e.ExceptionMessage == "mine"; }));
  const Ref<TXMLRequest> request = NewRequest();
  request->SetContent("kept");
  application->HandleException(request, EUser("mine"));
  EXPECT_EQ(request->GetContent(), "kept");
  EXPECT_TRUE(ErrorFiles().empty());
  application->HandleException(request, EUser("not mine"));
  EXPECT_NE(request->GetContent(), "kept");
  EXPECT_EQ(ErrorFiles().size(), 1u);
}

TEST_F(ErrorResponsesTest, AnErrorFileNameThatLeavesTheLogFolderWritesNothingThere) {
  const Ref<TXMLRequest> request = NewRequest();
  request->GetContext()->SetValue("VOXA_ExceptionLogFileName", "../outside.log");
  application->HandleException(request, EUser("boom"));
  EXPECT_FALSE(fs::exists(dir / "outside.log"));
  EXPECT_NE(request->GetContent().find("boom"), std::string::npos);
}

// The error page: the administration pool's FormError, its failure, and its absence.
class ErrorPageTest : public ErrorResponsesTest {
 protected:
  ErrorPageTest() {
    static const bool registered = [] {
      TXMLApplication::AddModuleClass(ModuleClassItem<TFailingWM>("TFailingWM"));
      TXMLApplication::AddModuleClass(ModuleClassItem<TErrorPageWM>("TErrorPageWM"));
      return true;
    }();
    (void)registered;
    for (const char* name : {"XMLServer.xml", "XMLModules.xml"})
      fs::copy_file(fs::path(VOXA_SOURCE_DIR) / "tests/server/data/errors" / name, dir / name);
    LoadConfigurationFiles(*application, dir.Path().string(), "voxa-server");
    application->InitParams->SetValue("VOXA_LogDir", "Logs");
  }
  ~ErrorPageTest() override { application->FreePools(); }

  void AddPool(const std::string& Name) {
    application->AddPool(std::make_shared<TXMLCollectionPool>(Name));
    application->AddNewXMLCollection(NewRequest(), Name);
  }

  // The request for Fail, run on pool User and failed as the host sees it.
  Ref<TXMLRequest> RunFailing(const std::string& PageFails) {
    const Ref<TXMLRequest> request = NewRequest();
    request->GetContext()->SetValue("Action", "Fail");
    request->GetContext()->SetValue("Message", "VOXA_ACCESS_DENIED");
    request->GetContext()->SetValue("PageFails", PageFails);
    try {
      bool handled = false;
      application->GetAvailableXMLCollectionAndDispatchRequest(*application->GetPool("User"), request, handled);
      ADD_FAILURE() << "Fail did not fail";
    } catch (const std::exception& e) {
      application->HandleException(request, e);
    }
    return request;
  }
};

TEST_F(ErrorPageTest, TheAdministrationPoolRendersThePageAndItsFailureGivesTheDocument) {
  AddPool("User");
  AddPool("VOXAAdm");
  const Ref<TXMLRequest> shown = RunFailing("");
  const std::string page = shown->GetContent();
  EXPECT_EQ(page.rfind("page:VOXA_ACCESS_DENIED|<document>", 0), 0u) << page;
  EXPECT_NE(page.find("<LogItem><![CDATA[VOXA_ACCESS_DENIED]]></LogItem>"), std::string::npos) << page;
  EXPECT_EQ(shown->GetContext()->GetValue("VOXA_ExceptionXML"), "") << "cleared once the page rendered";

  const Ref<TXMLRequest> failed = RunFailing("1");
  EXPECT_EQ(ResponseOf(webResponses.size() - 1).ContentType(), "text/xml");
  EXPECT_EQ(failed->GetContent().rfind("<document>", 0), 0u) << failed->GetContent();
}

TEST_F(ErrorPageTest, WithoutTheAdministrationPoolTheSimpleBodyIsSent) {
  AddPool("User");
  const Ref<TXMLRequest> request = RunFailing("");
  EXPECT_EQ(request->GetContent(), "<html><body>VOXA_ACCESS_DENIED</body></html>");
  EXPECT_EQ(ResponseOf(webResponses.size() - 1).ContentType(), "text/html");
}

}  // namespace
}  // namespace voxa
