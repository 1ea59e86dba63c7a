// TXMLService: the output document of a run (the caller's document with a container, a new
// "document" document, or a SOAP 1.1 envelope), the standard blocks added around the gram's
// output (VOXA_Params, the profile, the aliases, the request session) and the replay steps.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/MaskedXML.h"
#include "foundation/PathUtils.h"
#include "foundation/SecretNames.h"
#include "foundation/Stats.h"
#include "foundation/TextUtils.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLText.h"
#include "platform/http/UrlEncoding.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "server/XMLApplication.h"
#include "server/XMLService.h"
#include "server/detail/ServiceSteps.h"

namespace voxa {

namespace {

constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoapEncodingNamespace = "http://schemas.xmlsoap.org/soap/encoding/";

// VOXA_Fake asks for that many VOXA_Fake elements; a request gets at most this many.
constexpr int kMaxFakes = 1000;

// The context values copied into VOXA_Params as they stand, in their places of the block.
constexpr const char* kDisplayValues[] = {"VOXA_DisplayTabControl",     "VOXA_DisplayTabs",
                                          "VOXA_DisplayToolbar",        "VOXA_DisplayPageTitle",
                                          "VOXA_DisplayActionMenu",     "VOXA_DisplayButtonRollover",
                                          "VOXA_DisplayToolbarRollover"};
// Who the user is: written by the login on the server side, so a client's value never shows.
constexpr const char* kUserValues[] = {"VOXA_UserID", "VOXA_UserName", "VOXA_Authenticated"};

// A check's read: the server's value only (a store that keeps no origins answers every value).
std::string ServerValue(const Ref<IXMLContext>& Context, const std::string& Name) {
  if (Ref<IXMLContext2> context = Supports<IXMLContext2>(Context)) return context->GetServerValue(Name);
  return Context->GetValue(Name);
}

bool Contains(std::string_view Text, std::string_view Part) { return Text.find(Part) != std::string_view::npos; }

// The browser's name and major version as the stylesheets know them; empty when unknown.
void ReadNavigator(const std::string& UserAgent, std::string& Name, std::string& Version) {
  if (UserAgent.empty()) {
    Name = "MSIE";
    Version = "5";
    return;
  }
  if (Contains(UserAgent, "MSIE"))
    Name = "MSIE";
  else if (Contains(UserAgent, "Safari"))
    Name = "Safari";
  else if (Contains(UserAgent, "Mozilla") && !Contains(UserAgent, "compatible"))
    Name = "Mozilla";
  if (Contains(UserAgent, "5."))
    Version = "5";
  else if (Contains(UserAgent, "4."))
    Version = "4";
}

// The input parameters (name=value&...) and the navigation parameters, where the values are
// URL-encoded except those of row positions and the search text, which links set themselves.
void ReadInputParams(const TWideStrings& Names, const Ref<IXMLContext>& Context, std::string& Input,
                     std::string& Navigation) {
  for (int i = 0; i < Names.GetCount(); ++i) {
    const std::string& name = Names.Get(i);
    if (name.empty()) continue;
    const std::string value = Context->GetValue(name);
    if (value.empty()) continue;
    const std::string upper = UpperCase(name);
    const bool raw = Contains(upper, "_STARTINGROW") || upper == "VOXA_SEARCHSTRING";
    if (!Input.empty()) Input += '&';
    Input += name + "=" + value;
    if (!Navigation.empty()) Navigation += '&';
    Navigation += name + "=" + (raw ? value : UrlEncodeFormValue(value));
  }
}

// The document element of a document cursor.
Ref<IXMLCursor> DocumentElement(const Ref<IXMLCursor>& Document) { return Document->Select("/*"); }

// A name that stands alone in its folder: no drive, no separator, not "." or "..".
bool IsPlainFileName(std::string_view Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find_first_of("/\\:") == std::string_view::npos &&
         Name.find('\0') == std::string_view::npos;
}

// Timing of a standard block into the service's record, while statistics are on.
class TBlockTiming {
 public:
  TBlockTiming(TStats& Stats, bool CountCall)
      : stats_(Stats), count_(CountCall), timed_(CursorStatsEnabled.load()), start_(timed_ ? GetPerformanceCounter() : 0) {}
  ~TBlockTiming() {
    if (!timed_) return;
    if (count_)
      UpdateStats(stats_, start_);
    else
      AddStatsTime(stats_, start_);
  }
  TBlockTiming(const TBlockTiming&) = delete;
  TBlockTiming& operator=(const TBlockTiming&) = delete;

 private:
  TStats& stats_;
  bool count_;
  bool timed_;
  std::int64_t start_;
};

}  // namespace

TOutputDoc TXMLService::CreateOutputDoc(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context) {
  TOutputDoc result;
  if (OutputDoc) {
    if (Context->GetValue("VOXA_SkipContainer") == "1") {
      result.Container = OutputDoc;
    } else {
      std::string name = Context->GetValue("VOXA_ContainerName");
      if (name.empty()) name = "document";
      result.Container = OutputDoc->AppendChild(name, "");
    }
    result.Document = OutputDoc;
    result.Result = result.Container;
    result.SkipStandardParams = true;
    return result;
  }
  result.SkipStandardParams = Context->GetValue("VOXA_StandardParams") == "0";
  Ref<IXMLCursor> document = MakeRef<TXMLCursor>();
  if (UpperCase(Context->GetValue("VOXA_OutputFormat")) != "SOAP") {
    document->LoadXML("<?xml version=\"1.0\"?><document></document>");
    result.Container = DocumentElement(document);
    if (!XSL.empty() && !result.SkipStandardParams) {
      TBlockTiming timing(StandardParamsStats, true);
      InsertVOXA_Params(result.Container, Context);
    }
  } else {
    const std::string target = "http://" + Context->GetValue("VOXA_Host") + Context->GetValue("VOXA_ScriptName") + "/wsdl";
    document->LoadXML(std::string("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + kSoapEnvelopeNamespace +
                      "\" SOAP-ENV:encodingStyle=\"" + kSoapEncodingNamespace + "\" xmlns:tns=\"" +
                      XMLTextSafe(target) + "\"><SOAP-ENV:Body/></SOAP-ENV:Envelope>");
    result.Container = document->Select("/SOAP-ENV:Envelope/SOAP-ENV:Body")
                           ->AppendChild(Context->GetValue("VOXA_SOAPBodyElementName"), "");
  }
  result.Document = document;
  result.Result = document;
  return result;
}

void TXMLService::InsertVOXA_Params(const Ref<IXMLCursor>& Container, const Ref<IXMLContext>& Context) {
  try {
    TXMLApplication* application = TXMLApplication::Current();
    const Ref<IXMLCursor> params = Container->AppendChild("VOXA_Params", "");
    const auto copy = [&](const char* Name) { params->SetValue(Name, Context->GetValue(Name)); };
    params->SetValue("VOXA_Date", FormatDateTime("yyyy/mm/dd hh:nn:ss", Now()));
    params->SetValue("VOXA_RequestNo", IntToStr(GetXMLRequest()->GetRequestNo()));
    params->SetValue("VOXA_XMLModule", XMLModule);
    params->SetValue("VOXA_Action", Name);
    std::string navigator, version;
    ReadNavigator(Context->GetValue("VOXA_UserAgent"), navigator, version);
    if (!navigator.empty()) params->SetValue("VOXA_NavigatorName", navigator);
    if (!version.empty()) params->SetValue("VOXA_NavigatorVersion", version);
    params->SetValue("VOXA_InstanceName", ServiceSetting("VOXA_InstanceName"));
    copy("VOXA_HTTPS");
    copy("VOXA_Host");
    copy("VOXA_ScriptName");
    std::string input, navigation;
    ReadInputParams(InputParams, Context, input, navigation);
    Context->SetValue("VOXA_InputParams", input);
    params->SetValue("VOXA_InputParams", input);
    params->SetValue("VOXA_NavigationParams", navigation);
    std::string portal = ServiceSetting("VOXA_Portal");
    const bool absolute = Contains(portal, "://");
    if (absolute && portal.back() != '/') portal += '/';
    params->SetValue("VOXA_AbsolutePortal", absolute ? "1" : "0");
    params->SetValue("VOXA_Portal", portal);
    copy("VOXA_Skin");
    copy("VOXA_Pictos");
    params->SetValue("VOXA_TrapJavascriptError", ServiceSetting("VOXA_TrapJavascriptError"));
    for (const char* name : kDisplayValues) copy(name);
    for (const char* name : {"VOXA_MarginLeft", "VOXA_MarginTop"}) {
      const std::string value = Context->GetValue(name);
      if (!value.empty()) params->SetValue(name, value);
    }
    copy("VOXA_ReadOnly");
    copy("VOXA_Culture");
    params->SetValue("VOXA_Language", UpperCase(Context->GetValue("VOXA_Language")));
    for (const char* name : kUserValues) params->SetValue(name, ServerValue(Context, name));
    copy("VOXA_Resource");
    if (application) {
      std::vector<std::string> groupFields;
      {
        std::lock_guard guard(application->SecurityLock);
        if (const Ref<IXMLContext>& groups = application->GroupsMap)
          for (int i = 0; i < groups->GetCount(); ++i) groupFields.push_back(groups->GetValueAt(i));
      }
      for (const std::string& field : groupFields)
        if (!field.empty()) params->SetValue(field, ServerValue(Context, field));
    }
    params->SetValue("VOXA_UseVOXA_Action", ServiceSetting("VOXA_UseVOXA_Action"));
  } catch (...) {
    GetXMLRequest()->LogError("TXMLService.CreateDocument.InsertVOXA_Params - Name=" + Name);
    throw;
  }
}

void TXMLService::AppendVOXA_Params(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context) {
  if (XSL.empty() || Context->GetValue("VOXA_StandardParams") == "0") return;
  TBlockTiming timing(StandardParamsStats, false);
  try {
    const Ref<IXMLRequest2> request = GetXMLRequest();
    TXMLApplication* application = TXMLApplication::Current();
    const Ref<IXMLCursor> root = DocumentElement(OutputDoc);
    if (const Ref<IXMLCursor> profile = request->GetDocument(); profile && profile->GetCount() > 0)
      root->AppendXMLCursor(profile);
    Ref<IXMLCursor> params = root->Select("VOXA_Params");
    if (params->GetEOF()) params = root->AppendChild("VOXA_Params", "");
    // Each holds a message code, written as the message in the request's language.
    for (const char* name : {"VOXA_Exception", "VOXA_Warning", "VOXA_Info"}) {
      std::string message = Context->GetValue(name);
      if (application) message = application->GetMessage(message, request, Context);
      if (!message.empty()) params->SetValue(name, message);
    }
    const Ref<IXMLCursor> session = request->GetRequestSession();
    params->SetValue("VOXA_RequestSession", session ? StrToHex(session->GetXML()) : std::string());
    std::string comment = Context->GetValue("VOXA_UserComment");
    if (!comment.empty()) {
      if (!Contains(comment, "<br>\r\n")) comment = StringReplace(comment, "\r\n", "<br>\r\n", rfReplaceAll);
      params->SetValue("VOXA_UserComment", comment);
    }
    if (application)
      for (int i = 0; i < application->ParamNames.GetCount(); ++i) {
        const std::string& name = application->ParamNames.Get(i);
        std::string value = Context->GetValue(name);
        // A secret setting never reaches a page.
        if (value.empty() && !IsSecretName(name)) value = ServiceSetting(name);
        params->SetValue(name, value);
      }
    if (const std::string fake = Context->GetValue("VOXA_Fake"); !fake.empty()) {
      const Ref<IXMLCursor> fakes = root->AppendChild("VOXA_Fakes", "");
      const int count = std::min(StrToIntDef(fake, 0), kMaxFakes);
      for (int i = 1; i <= count; ++i) fakes->AppendChildElement("VOXA_Fake", IntToStr(i));
    }
  } catch (...) {
    GetXMLRequest()->LogError("TXMLService.CreateDocument.AppendVOXA_Params - Name=" + Name);
    throw;
  }
}

void TXMLService::AddAliases(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context) {
  try {
    if (Context->GetValue("VOXA_StandardParams") == "0") return;
    TXMLApplication* application = TXMLApplication::Current();
    if (application && application->Aliases) DocumentElement(OutputDoc)->AppendXMLCursor(application->Aliases);
  } catch (...) {
    GetXMLRequest()->LogError("TXMLService.CreateDocument - AddAliases - Name=" + Name);
    throw;
  }
}

void TXMLService::AppendRequestSession(const Ref<IXMLCursor>& OutputDoc) {
  if (const Ref<IXMLCursor> session = GetXMLRequest()->GetRequestSession())
    DocumentElement(OutputDoc)->AppendXMLCursor(session);
}

void TXMLService::SaveReplayStep(const Ref<IXMLCursor>& Result, const Ref<IXMLContext>& Context) {
  // The recorder names the step's files; a client's value of that name records nothing.
  const std::string fileName = ServerValue(Context, "VOXA_ReplaySessionFileName");
  const std::string session = Context->GetValue("VOXA_ReplaySessionID");
  if (!IsPlainFileName(fileName) || !IsPlainFileName(session)) return;
  const std::string folder =
      PathCombineN({ServiceSetting("VOXA_DefaultDataDir"), "ReplaySessions", session}, false);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return;
  // Masked as the debugger's step files are: a recorded session holds no password.
  WriteStringToFile(MaskedContextXML(*Context), PathCombine(folder, ChangeFileExt(fileName, ".Context.xml"), false),
                    true);
  WriteStringToFile(Result ? MaskedDocumentXML(*Result) : std::string(),
                    PathCombine(folder, ChangeFileExt(fileName, ".OutputDoc.xml"), false), true);
}

}  // namespace voxa
