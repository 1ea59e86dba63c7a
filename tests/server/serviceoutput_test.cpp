// A service's output document: the caller's document and its container, the new document and
// the SOAP 1.1 envelope, the standard blocks (VOXA_Params, profile, messages, session, aliases,
// fakes) and the replay steps written while a session is recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/XMLHashMap.h"
#include "tests/server/ServiceDocumentFixture.h"

namespace voxa {
namespace {

using testing::ServiceDocumentTest;

const std::string kSoapSchema = std::string(VOXA_SOURCE_DIR) + "/tests/server/data/soap-envelope-1.1.xsd";

class ServiceOutputTest : public ServiceDocumentTest {
 protected:
  // The VOXA_Params block of a new document of a service with a stylesheet.
  Ref<IXMLCursor> Params() {
    Service->SetXSL("Orders.xsl");
    const TOutputDoc output = Service->CreateOutputDoc(nullptr, Context());
    return output.Document->Select("/document/VOXA_Params");
  }
  // Names of the children of a node, in order.
  static std::vector<std::string> ChildNames(const Ref<IXMLCursor>& Node) {
    std::vector<std::string> names;
    for (Ref<IXMLCursor> child = Node->Select("*"); !child->GetEOF(); child->Next()) names.push_back(child->GetName());
    return names;
  }
  // The document after AppendVOXA_Params on a new document of a service with a stylesheet.
  Ref<IXMLCursor> Appended() {
    Service->SetXSL("Orders.xsl");
    const TOutputDoc output = Service->CreateOutputDoc(nullptr, Context());
    Service->AppendVOXA_Params(output.Document, Context());
    return output.Document;
  }
};

TEST_F(ServiceOutputTest, ACallersDocumentGetsAContainerAndNoStandardBlocks) {
  struct Case {
    const char* skip;
    const char* container;
    const char* expected;
  };
  for (const Case& c : {Case{"", "", "<caller><document/></caller>"}, Case{"", "rows", "<caller><rows/></caller>"},
                        Case{"1", "rows", "<caller/>"}}) {
    Context()->SetValue("VOXA_SkipContainer", c.skip);
    Context()->SetValue("VOXA_ContainerName", c.container);
    Service->SetXSL("Orders.xsl");
    Ref<IXMLCursor> caller = MakeRef<TXMLCursor>();
    caller->LoadXML("<caller/>");
    const TOutputDoc output = Service->CreateOutputDoc(caller, Context());
    EXPECT_EQ(Body(caller), c.expected) << c.container;
    EXPECT_TRUE(output.SkipStandardParams);
    EXPECT_EQ(output.Document, caller);
    EXPECT_EQ(output.Result, output.Container);
    if (*c.skip) {
      EXPECT_EQ(output.Container, caller);
    }
    output.Container->AppendChild("Row", "1");
    EXPECT_NE(Body(caller).find("<Row>1</Row>"), std::string::npos);
  }
}

TEST_F(ServiceOutputTest, ANewDocumentGetsTheParametersOnlyWithAStylesheet) {
  struct Case {
    const char* xsl;
    const char* standard;
    bool params;
  };
  for (const Case& c : {Case{"", "", false}, Case{"Orders.xsl", "", true}, Case{"Orders.xsl", "0", false}}) {
    Context()->SetValue("VOXA_StandardParams", c.standard);
    Service->SetXSL(c.xsl);
    const TOutputDoc output = Service->CreateOutputDoc(nullptr, Context());
    EXPECT_EQ(output.SkipStandardParams, *c.standard == '0');
    EXPECT_EQ(output.Result, output.Document);
    EXPECT_EQ(output.Container->GetName(), "document");
    EXPECT_EQ(output.Document->GetXML().compare(0, 21, "<?xml version=\"1.0\"?>"), 0);
    EXPECT_EQ(ChildNames(output.Document->Select("/document")),
              c.params ? std::vector<std::string>{"VOXA_Params"} : std::vector<std::string>{})
        << c.xsl << c.standard;
  }
}

TEST_F(ServiceOutputTest, TheParametersBlockHoldsItsValuesInOrder) {
  App->InitParams->SetValue("VOXA_InstanceName", "Shop1");
  App->InitParams->SetValue("VOXA_TrapJavascriptError", "1");
  App->InitParams->SetValue("VOXA_UseVOXA_Action", "0");
  App->GroupsMap = MakeRef<TXMLHashMap>();
  App->GroupsMap->SetValue("Admins", "IsAdmin");
  App->GroupsMap->SetValue("Nobody", "");
  SetValues({{"VOXA_Host", "localhost"}, {"VOXA_Language", "french"}, {"VOXA_MarginTop", "4"},
             {"VOXA_Skin", "blue"}, {"VOXA_DisplayTabs", "1"}, {"VOXA_UserName", "ann"}, {"IsAdmin", "1"}});
  const Ref<IXMLCursor> params = Params();
  EXPECT_EQ(ChildNames(params),
            (std::vector<std::string>{
                "VOXA_Date", "VOXA_RequestNo", "VOXA_XMLModule", "VOXA_Action", "VOXA_NavigatorName",
                "VOXA_NavigatorVersion", "VOXA_InstanceName", "VOXA_HTTPS", "VOXA_Host", "VOXA_ScriptName",
                "VOXA_InputParams", "VOXA_NavigationParams", "VOXA_AbsolutePortal", "VOXA_Portal", "VOXA_Skin",
                "VOXA_Pictos", "VOXA_TrapJavascriptError", "VOXA_DisplayTabControl", "VOXA_DisplayTabs",
                "VOXA_DisplayToolbar", "VOXA_DisplayPageTitle", "VOXA_DisplayActionMenu",
                "VOXA_DisplayButtonRollover", "VOXA_DisplayToolbarRollover", "VOXA_MarginTop", "VOXA_ReadOnly",
                "VOXA_Culture", "VOXA_Language", "VOXA_UserID", "VOXA_UserName", "VOXA_Authenticated",
                "VOXA_Resource", "IsAdmin", "VOXA_UseVOXA_Action"}));
  EXPECT_TRUE(std::regex_match(params->GetValue("VOXA_Date"),
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
      << params->GetValue("VOXA_Date");
  const std::map<std::string, std::string> expected = {
      {"VOXA_RequestNo", std::to_string(Collection->Request->GetRequestNo())},
      {"VOXA_XMLModule", "Shop"}, {"VOXA_Action", "Orders"}, {"VOXA_InstanceName", "Shop1"},
      {"VOXA_Host", "localhost"}, {"VOXA_Skin", "blue"}, {"VOXA_DisplayTabs", "1"}, {"VOXA_MarginTop", "4"},
      {"VOXA_Language", "FRENCH"}, {"VOXA_UserName", "ann"}, {"IsAdmin", "1"},
      {"VOXA_TrapJavascriptError", "1"}, {"VOXA_UseVOXA_Action", "0"}, {"VOXA_ScriptName", ""}};
  for (const auto& [name, value] : expected) EXPECT_EQ(params->GetValue(name), value) << name;
}

// Who the user is and the user's groups come from the login, never from the request.
TEST_F(ServiceOutputTest, TheUsersIdentityAndGroupsAreTheServersValues) {
  App->GroupsMap = MakeRef<TXMLHashMap>();
  App->GroupsMap->SetValue("Admins", "IsAdmin");
  for (const char* name : {"VOXA_UserID", "VOXA_UserName", "VOXA_Authenticated", "IsAdmin"})
    SetClientValue(name, "1");
  const Ref<IXMLCursor> params = Params();
  for (const char* name : {"VOXA_UserID", "VOXA_UserName", "VOXA_Authenticated", "IsAdmin"})
    EXPECT_EQ(params->GetValue(name), "") << name;
}

TEST_F(ServiceOutputTest, TheBrowserIsReadFromTheUserAgent) {
  struct Case {
    const char* agent;
    const char* name;     // empty: no element
    const char* version;  // empty: no element
  };
  const Case cases[] = {
      {"", "MSIE", "5"},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 4.0)", "MSIE", "4"},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "MSIE", "5"},
      {"Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 Safari/605.1.15", "Safari", "5"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0", "Mozilla", "5"},
      {"Mozilla/4.0 (compatible; Konqueror/3)", "", "4"},
      {"curl/8.0", "", ""},
      {"msie safari", "", ""},  // the comparisons keep letter case
  };
  for (const Case& c : cases) {
    Context()->SetValue("VOXA_UserAgent", c.agent);
    const Ref<IXMLCursor> params = Params();
    EXPECT_EQ(params->Select("VOXA_NavigatorName")->GetCount(), *c.name ? 1 : 0) << c.agent;
    EXPECT_EQ(params->GetValue("VOXA_NavigatorName"), c.name) << c.agent;
    EXPECT_EQ(params->Select("VOXA_NavigatorVersion")->GetCount(), *c.version ? 1 : 0) << c.agent;
    EXPECT_EQ(params->GetValue("VOXA_NavigatorVersion"), c.version) << c.agent;
  }
}

TEST_F(ServiceOutputTest, InputParametersAreListedAndEncodedForLinks) {
  TWideStrings names;
  for (const char* name : {"ID", "NAME", "", "EMPTY", "Grid_StartingRow", "voxa_searchstring", "Q"}) names.Add(name);
  Service->SetInputParams(names);
  SetValues({{"ID", "7"}, {"NAME", "two words"}, {"Grid_StartingRow", "a b"}, {"VOXA_SearchString", "x y"},
             {"Q", "a&b=c/é"}});
  const Ref<IXMLCursor> params = Params();
  const std::string input = "ID=7&NAME=two words&Grid_StartingRow=a b&voxa_searchstring=x y&Q=a&b=c/é";
  EXPECT_EQ(params->GetValue("VOXA_InputParams"), input);
  EXPECT_EQ(params->GetValue("VOXA_NavigationParams"),
            "ID=7&NAME=two+words&Grid_StartingRow=a b&voxa_searchstring=x y&Q=a%26b%3dc%2f%c3%a9");
  EXPECT_EQ(Context()->GetValue("VOXA_InputParams"), input);
}

TEST_F(ServiceOutputTest, AnAbsolutePortalEndsWithASlash) {
  struct Case {
    const char* portal;
    const char* absolute;
    const char* written;
  };
  for (const Case& c : {Case{"http://portal/x", "1", "http://portal/x/"}, Case{"https://p/", "1", "https://p/"},
                        Case{"/portal", "0", "/portal"}, Case{"", "0", ""}}) {
    App->InitParams->SetValue("VOXA_Portal", c.portal);
    const Ref<IXMLCursor> params = Params();
    EXPECT_EQ(params->GetValue("VOXA_AbsolutePortal"), c.absolute) << c.portal;
    EXPECT_EQ(params->GetValue("VOXA_Portal"), c.written) << c.portal;
  }
}

TEST_F(ServiceOutputTest, ASoapOutputIsAValidSoap11Envelope) {
  Service->SetXSL("Orders.xsl");
  SetValues({{"VOXA_OutputFormat", "soap"}, {"VOXA_Host", "localhost:8080"}, {"VOXA_ScriptName", "/app"},
             {"VOXA_SOAPBodyElementName", "GetOrderResponse"}});
  const TOutputDoc output = Service->CreateOutputDoc(nullptr, Context());
  EXPECT_FALSE(output.SkipStandardParams);
  EXPECT_EQ(output.Result, output.Document);
  output.Container->AppendChild("Total", "3");
  const std::string xml = output.Document->GetXML();

  EXPECT_NE(xml.find("xmlns:tns=\"http://localhost:8080/app/wsdl\""), std::string::npos) << xml;
  const Ref<IXMLCursor> check = MakeRef<TXMLCursor>();
  check->LoadXML(xml);
  check->GetDOMDocument()->SetSelectionNamespaces("xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"");
  EXPECT_EQ(check->Select("/e:Envelope/e:Body/GetOrderResponse/Total")->GetCount(), 1) << xml;
  EXPECT_EQ(check->Select("/e:Envelope/*")->GetCount(), 1) << xml;
  EXPECT_EQ(check->GetValue("/e:Envelope/@e:encodingStyle"), "http://schemas.xmlsoap.org/soap/encoding/");

  const std::string file = (Dir / "envelope.xml").string();
  std::ofstream(file) << xml;
  const std::string command = "xmllint --noout --schema '" + kSoapSchema + "' '" + file + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << xml;

  // A host that is no part of a URI fails the envelope; it never becomes markup.
  Context()->SetValue("VOXA_Host", "localhost\"><x/>");
  EXPECT_THROW(Service->CreateOutputDoc(nullptr, Context()), Exception);
}

TEST_F(ServiceOutputTest, TheSecondPartAddsProfileMessagesSessionCommentAndNames) {
  Ref<IXMLCursor> profile = MakeRef<TXMLCursor>();
  profile->LoadXML("<Profile><Color>red</Color></Profile>");
  Collection->Request->SetDocument(profile);
  Ref<IXMLCursor> session = MakeRef<TXMLCursor>();
  session->LoadXML("<S>é</S>");
  Collection->Request->SetRequestSession(session);
  App->ParamNames.Add("Theme");
  App->ParamNames.Add("Region");
  App->ParamNames.Add("SMTP_Password");
  App->InitParams->SetValue("Region", "EU");
  App->InitParams->SetValue("SMTP_Password", "pw");
  App->InitParams->SetValue("Theme", "light");
  SetValues({{"VOXA_Exception", "ERR_X"}, {"VOXA_UserComment", "a\r\nb"}, {"Theme", "dark"}});
  const Ref<IXMLCursor> document = Appended();
  EXPECT_EQ(ChildNames(document->Select("/document")), (std::vector<std::string>{"VOXA_Params", "Profile"}));
  EXPECT_EQ(document->GetValue("/document/Profile/Color"), "red");
  const Ref<IXMLCursor> params = document->Select("/document/VOXA_Params");
  const std::vector<std::string> names = ChildNames(params);
  const std::vector<std::string> tail(names.end() - 6, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"VOXA_Exception", "VOXA_RequestSession", "VOXA_UserComment", "Theme",
                                            "Region", "SMTP_Password"}));
  EXPECT_EQ(params->GetValue("VOXA_Exception"), "ERR_X");
  EXPECT_EQ(params->GetValue("VOXA_RequestSession"), "3C533EC3A93C2F533E0D0A");
  EXPECT_EQ(params->GetValue("VOXA_UserComment"), "a<br>\r\nb");
  EXPECT_EQ(params->GetValue("Theme"), "dark");
  EXPECT_EQ(params->GetValue("Region"), "EU");
  // A setting with a secret's name never reaches the page.
  EXPECT_EQ(params->Select("SMTP_Password")->GetCount(), 1);
  EXPECT_EQ(params->GetValue("SMTP_Password"), "");
}

TEST_F(ServiceOutputTest, ACommentWithBreaksAlreadyIsLeftAlone) {
  Context()->SetValue("VOXA_UserComment", "a<br>\r\nb\r\nc");
  EXPECT_EQ(Appended()->GetValue("/document/VOXA_Params/VOXA_UserComment"), "a<br>\r\nb\r\nc");
}

TEST_F(ServiceOutputTest, TheSecondPartNeedsAStylesheetAndMakesItsOwnBlockWhenMissing) {
  Context()->SetValue("VOXA_Info", "Saved.");
  Ref<IXMLCursor> bare = MakeRef<TXMLCursor>();
  bare->LoadXML("<document/>");
  Service->AppendVOXA_Params(bare, Context());
  EXPECT_EQ(Body(bare), "<document/>");

  Service->SetXSL("Orders.xsl");
  Context()->SetValue("VOXA_StandardParams", "0");
  Service->AppendVOXA_Params(bare, Context());
  EXPECT_EQ(Body(bare), "<document/>");

  Context()->SetValue("VOXA_StandardParams", "");
  Service->AppendVOXA_Params(bare, Context());
  EXPECT_EQ(Body(bare), "<document><VOXA_Params><VOXA_Info>Saved.</VOXA_Info><VOXA_RequestSession/>"
                        "</VOXA_Params></document>");
}

TEST_F(ServiceOutputTest, FakeElementsAreCapped) {
  struct Case {
    const char* fake;
    int count;  // -1: no VOXA_Fakes element
  };
  for (const Case& c : {Case{"", -1}, Case{"3", 3}, Case{"x", 0}, Case{"-2", 0}, Case{"5000", 1000}}) {
    Context()->SetValue("VOXA_Fake", c.fake);
    const Ref<IXMLCursor> document = Appended();
    const Ref<IXMLCursor> fakes = document->Select("/document/VOXA_Fakes");
    EXPECT_EQ(fakes->GetCount(), c.count < 0 ? 0 : 1) << c.fake;
    if (c.count < 0) continue;
    const Ref<IXMLCursor> items = fakes->Select("VOXA_Fake");
    ASSERT_EQ(items->GetCount(), c.count) << c.fake;
    for (int i = 0; i < c.count; ++i, items->Next()) ASSERT_EQ(items->GetValue("."), std::to_string(i + 1));
  }
  Context()->SetValue("VOXA_Fake", "2");
  EXPECT_EQ(Appended()->Select("/document/VOXA_Fakes")->GetXML(),
            "<VOXA_Fakes><VOXA_Fake>1</VOXA_Fake><VOXA_Fake>2</VOXA_Fake></VOXA_Fakes>");
}

TEST_F(ServiceOutputTest, AliasesAndTheSessionAreCopiedUnderTheRoot) {
  App->Aliases = MakeRef<TXMLCursor>();
  App->Aliases->LoadXML("<Aliases><Site>www</Site></Aliases>");
  Ref<IXMLCursor> session = MakeRef<TXMLCursor>();
  session->LoadXML("<Session><Step>2</Step></Session>");
  Collection->Request->SetRequestSession(session);
  Ref<IXMLCursor> document = MakeRef<TXMLCursor>();
  document->LoadXML("<document/>");
  Service->AddAliases(document, Context());
  Service->AppendRequestSession(document);
  EXPECT_EQ(Body(document), "<document><Aliases><Site>www</Site></Aliases><Session><Step>2</Step></Session></document>");

  Context()->SetValue("VOXA_StandardParams", "0");
  document->LoadXML("<document/>");
  Service->AddAliases(document, Context());
  EXPECT_EQ(Body(document), "<document/>");
}

TEST_F(ServiceOutputTest, AReplayStepWritesTheContextAndTheResult) {
  App->InitParams->SetValue("VOXA_DefaultDataDir", Dir.Path().string());
  const std::filesystem::path folder = Dir / "ReplaySessions" / "S1";
  std::filesystem::create_directories(folder);
  SetValues({{"VOXA_ReplaySessionID", "S1"}, {"VOXA_ReplaySessionFileName", "0001.xml"}, {"Password", "pw"},
             {"Item", "<a>"}});
  Ref<IXMLCursor> result = MakeRef<TXMLCursor>();
  result->LoadXML("<document><Total>3</Total><Password>pw</Password></document>");
  Service->SaveReplayStep(result, Context());

  const std::string contextFile = (folder / "0001.Context.xml").string();
  const std::string outputFile = (folder / "0001.OutputDoc.xml").string();
  // UTF-16LE text with its byte-order mark.
  EXPECT_EQ(ReadAnsiStringFromFile(contextFile).substr(0, 4), std::string("\xFF\xFE<\0", 4));
  const std::string context = ReadStringFromFile(contextFile);
  EXPECT_NE(context.find("<Item><![CDATA[<a>]]></Item>"), std::string::npos) << context;
  EXPECT_NE(context.find("<Context>"), std::string::npos);
  EXPECT_EQ(context.find("pw"), std::string::npos) << context;
  const std::string output = ReadStringFromFile(outputFile);
  EXPECT_NE(output.find("<Total>3</Total>"), std::string::npos) << output;
  EXPECT_EQ(output.find("pw"), std::string::npos) << output;
  EXPECT_EQ(Body(result), "<document><Total>3</Total><Password>pw</Password></document>");
}

TEST_F(ServiceOutputTest, AReplayStepWritesNothingOutsideAnExistingSessionFolder) {
  App->InitParams->SetValue("VOXA_DefaultDataDir", Dir.Path().string());
  std::filesystem::create_directories(Dir / "ReplaySessions" / "S1");
  struct Case {
    const char* session;
    const char* file;
    bool client;  // the file name came from the request
  };
  const Case cases[] = {
      {"S2", "0001.xml", false},      // the folder was deleted
      {"..", "0001.xml", false},      {"S1/..", "0001.xml", false}, {"S1", "../0001.xml", false},
      {"S1", "a\\0001.xml", false},   {"S1", "C:0001.xml", false},  {"S1", "..", false},
      {"S1", "0001.xml", true},
  };
  Ref<IXMLCursor> result = MakeRef<TXMLCursor>();
  result->LoadXML("<document/>");
  for (const Case& c : cases) {
    Context()->Clear();
    Context()->SetValue("VOXA_ReplaySessionID", c.session);
    if (c.client)
      SetClientValue("VOXA_ReplaySessionFileName", c.file);
    else
      Context()->SetValue("VOXA_ReplaySessionFileName", c.file);
    EXPECT_NO_THROW(Service->SaveReplayStep(result, Context())) << c.session << " " << c.file;
  }
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir.Path()))
    if (entry.is_regular_file()) written.push_back(entry.path().string());
  EXPECT_TRUE(written.empty()) << written.front();
}

}  // namespace
}  // namespace voxa
