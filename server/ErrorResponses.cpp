// The error responses of a failed request: the application's OnException, the error page (the
// local action FormError on the pool VOXAAdm), the exception document as XML, the SOAP fault, the
// XML error body and the simple HTML body; beside them the request error file and the event-log
// entry.
//
// What goes to the client carries the exception's message only. The request's logged errors and
// the dumps of the settings, cookies, HTTP fields and context go to the request error file alone,
// without the values IsHiddenName names or the request's cookies name; cookie values and hidden
// pairs inside values (query strings, URLs, form bodies) are masked. The switches that skip the
// page, the file and the entry are server values.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/SecretNames.h"
#include "foundation/TextUtils.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLText.h"
#include "platform/EventLog.h"
#include "platform/Exception.h"
#include "platform/http/UrlEncoding.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "request/XMLRequestResponse.h"
#include "server/ApplicationEventsFiring.h"
#include "server/XMLApplication.h"
#include "server/detail/RequestContext.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLApplication";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kAdministrationPool = "VOXAAdm";
constexpr const char* kFormErrorAction = "FormError";

// The envelope of a SOAP 1.1 fault: the fault code and the (escaped) message.
constexpr const char* kSoapFault =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body><SOAP-ENV:Fault>"
    "<SOAP-ENV:faultcode>%s</SOAP-ENV:faultcode><SOAP-ENV:faultstring>%s</SOAP-ENV:faultstring>"
    "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
constexpr const char* kHtmlBody = "<html><body>%s</body></html>";

ITraceRequest* Traced(const Ref<IXMLRequest>& Request) { return dynamic_cast<ITraceRequest*>(Request.get()); }

void Debug(const Ref<IXMLRequest>& Request, const std::string& Message) {
  if (LogDebugEnabled.load(std::memory_order_relaxed)) LogDebug(Logger, Traced(Request), kSource, Message);
}

IXMLRequest2& Request2(const Ref<IXMLRequest>& Request) {
  auto* request = dynamic_cast<IXMLRequest2*>(Request.get());
  if (!request) throw Exception("The request has no response");
  return *request;
}

std::string CData(const std::string& Name, const std::string& Value) {
  return "<" + Name + "><![CDATA[" + CDataSafe(Value) + "]]></" + Name + ">";
}

// The four dumps of a failed request, each a ContextItem list, and the request's own addresses.
struct TErrorReport {
  std::string Dumps;
  std::string Addresses;        // for the client, who sent them
  std::string MaskedAddresses;  // for the request error file
};

// What a dump leaves out: the hidden names and the names of the request's cookies (the host
// copies them into the context).
class THiddenValues {
 public:
  THiddenValues(TXMLApplication& Application, const TWideStrings& Cookies)
      : application_(Application), cookies_(Cookies) {}

  bool IsHidden(const std::string& Name) const {
    return application_.IsHiddenName(Name) || cookies_.IndexOfName(Name) >= 0;
  }

  // Value with the values of the "name=value" pairs inside it (a query string, a URL, a form
  // body) masked where the name is hidden.
  std::string Masked(const std::string& Value) const {
    if (Value.find('=') == std::string::npos) return Value;
    std::string result;
    for (std::size_t from = 0; from <= Value.size();) {
      std::size_t end = Value.find('&', from);
      if (end == std::string::npos) end = Value.size();
      const std::string_view pair = std::string_view(Value).substr(from, end - from);
      const std::size_t eq = pair.find('=');
      std::string_view name = eq == std::string_view::npos ? std::string_view() : pair.substr(0, eq);
      if (const std::size_t query = name.rfind('?'); query != std::string_view::npos) name = name.substr(query + 1);
      if (!name.empty() && IsHidden(UrlDecode(name, true)))
        result.append(pair.substr(0, eq + 1)).append(kSecretMask);
      else
        result.append(pair);
      if (end < Value.size()) result += '&';
      from = end + 1;
    }
    return result;
  }

 private:
  TXMLApplication& application_;
  const TWideStrings& cookies_;
};

// One dump: the pairs whose names are not hidden, values masked inside; with MaskValues every
// value masked.
std::string Dump(const THiddenValues& Hidden, const std::string& Root, int Count,
                 const std::function<std::string(int)>& NameAt, const std::function<std::string(int)>& ValueAt,
                 bool MaskValues = false) {
  TWideStrings items;
  for (int i = 0; i < Count; ++i) {
    const std::string name = NameAt(i);
    if (!MaskValues && Hidden.IsHidden(name)) continue;
    items.Add(name + "=" + (MaskValues ? std::string(kSecretMask) : Hidden.Masked(ValueAt(i))));
  }
  return StringsToXML(items, Root, "ContextItem");
}

std::string DumpList(const THiddenValues& Hidden, const std::string& Root, const TWideStrings& List,
                     bool MaskValues = false) {
  return Dump(
      Hidden, Root, List.GetCount(), [&](int I) { return List.GetName(I); },
      [&](int I) { return List.GetValueFromIndex(I); }, MaskValues);
}

std::string DumpContext(const THiddenValues& Hidden, const std::string& Root, IXMLContext& Context) {
  return Dump(
      Hidden, Root, Context.GetCount(), [&](int I) { return Context.GetName(I); },
      [&](int I) { return Context.GetValueAt(I); });
}

// TXMLApplication.HandleException.DumpContexts: the settings, the cookies (values masked: they
// carry the sessions), the HTTP fields and the context's own values, hidden names left out.
TErrorReport DumpContexts(TXMLApplication& Application, const Ref<IXMLRequest>& Request) {
  IXMLRequest2& request = Request2(Request);
  IXMLContext2& context = Context2(Request);
  const THiddenValues hidden(Application, request.GetCookies());
  TErrorReport report;
  for (const std::string& dump :
       {DumpContext(hidden, "InitParams", *Application.InitParams),
        DumpList(hidden, "Cookies", request.GetCookies(), true), DumpList(hidden, "HTTPParams", request.GetHTTPFields()),
        DumpContext(hidden, "CurrentContext", context)})
    report.Dumps.append(dump).append(kCrLf);
  for (const char* name : {"URL", "Referer", "RemoteHost"}) {
    const std::string value = context.GetValue(std::string("Request.") + name);
    report.Addresses.append(CData(name, value)).append(kCrLf);
    report.MaskedAddresses.append(CData(name, hidden.Masked(value))).append(kCrLf);
  }
  return report;
}

// The request error file's name: the server's VOXA_ExceptionLogFileName, else a new unique one
// below a folder of the day; empty (no file) when none can be made, which leaves the response be.
std::string ErrorFileName(const Ref<IXMLRequest>& Request, IXMLContext2& Context) {
  if (std::string name = Context.GetServerValue("VOXA_ExceptionLogFileName"); !name.empty()) return name;
  try {
    return UniqueTimeFileName("yyyymmdd", ".log");
  } catch (const std::exception& e) {
    LogWarning(Logger, Traced(Request), kSource, std::string("TXMLApplication.HandleException - no error file: ") + e.what());
    return {};
  }
}

// The exception document the client gets (the error page's input, the XML body): the contact
// address, the request error file's name, the message and the request's own addresses.
std::string ExceptionDocument(TXMLApplication& Application, const std::string& Message, const std::string& FileName,
                              const TErrorReport& Report) {
  std::string xml = "<document>";
  xml.append(kCrLf)
      .append(MakeTag("ContactEmail", XMLTextSafe(Application.InitParams->GetServerValue("VOXA_ContactEMail"))))
      .append(kCrLf)
      .append(MakeTag("LogFile", XMLTextSafe(FileName)))
      .append(kCrLf)
      .append(MakeTag("Date", FormatDateTime("yyyy/mm/dd hh:nn:ss", Now())))
      .append("<LogItems>")
      .append(CData("LogItem", Message))
      .append("</LogItems>")
      .append(kCrLf)
      .append(Report.Addresses);
  return xml + "</document>";
}

void SendHtmlBody(const Ref<IXMLRequest>& Request, const std::string& Message) {
  Request->SetContentType("text/html");
  Request->SetCustomHeader("Cache-control", "no-cache");
  Request->SetContent(Format(kHtmlBody, {XMLTextSafe(Message)}));
}

// TXMLApplication.HandleException.SoapFault
void SoapFault(const Ref<IXMLRequest>& Request, const std::string& Message) {
  Request->SetContentType("text/xml");
  Request->SetContent(Format(kSoapFault, {"SOAP-ENV:Server", XMLTextSafe(Message)}));
}

// TXMLApplication.HandleException.XMLError
void XMLError(const Ref<IXMLRequest>& Request, const std::string& Document) {
  Request->SetContentType("text/xml");
  Request->SetContent(Document);
}

bool KnowsAction(TXMLApplication& Application, const std::string& Action) {
  std::lock_guard guard(Application.ComponentsLock);
  return Application.ActionPools->IndexOf(Action) >= 0;
}

// TXMLApplication.HandleException.FormError: the page of the administration's action FormError
// when its pool serves and the action is known, else the simple HTML body. A failure of the page
// comes back through HandleException with VOXA_DisplayFormError "0" and ends as the XML document.
void FormError(TXMLApplication& Application, const Ref<IXMLRequest>& Request, const std::string& Message,
               const std::string& Document) {
  IXMLContext2& context = Context2(Request);
  if (context.GetServerValue("VOXA_DisplayFormError") == "0") {
    XMLError(Request, Document);
    return;
  }
  const std::shared_ptr<TXMLCollectionPool> pool = Application.GetPool(kAdministrationPool);
  if (pool && pool->GetCount() > 0 && KnowsAction(Application, kFormErrorAction)) {
    context.SetValue("ExceptionMessage", Message);
    Application.ExecuteLocalRequest(Request, kFormErrorAction);
    return;
  }
  SendHtmlBody(Request, Message);
}

// TXMLApplication.HandleException.ExceptionXML
void ExceptionXML(TXMLApplication& Application, const Ref<IXMLRequest>& Request, const std::string& Message,
                  const std::string& FileName, const TErrorReport& Report) {
  IXMLContext2& context = Context2(Request);
  if (context.GetValue("VOXA_OutputFormat") == "SOAP") {
    SoapFault(Request, Message);
    return;
  }
  context.SetValue("VOXA_Exception", Message);
  const std::string document = ExceptionDocument(Application, Message, FileName, Report);
  context.SetValue("VOXA_ExceptionXML", document);
  try {
    FormError(Application, Request, Message, document);
  } catch (const Exception& e) {
    LogWarning(Logger, Traced(Request), kSource, "TXMLApplication.HandleException.FormError - " + e.Message());
    XMLError(Request, document);
  }
  context.SetValue("VOXA_ExceptionXML", "");
}

}  // namespace

void TXMLApplication::LogRequestError(const Ref<IXMLRequest>& Request, const std::string& Content,
                                      const std::string& FileName) {
  try {
    // The file stays inside the log folder whatever name the request carries.
    const std::string folder = ExpandPath(InitParams->GetServerValue("VOXA_LogDir"), RootDir);
    const std::string path = ConfinedPathCombine(folder, FileName);
    LogError(Logger, Traced(Request), "RequestError", path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteXMLToFile(Content, path);
  } catch (const std::exception& e) {
    LogError(Logger, Traced(Request), kSource, std::string("TXMLApplication.LogRequestError - ") + e.what());
  }
}

void TXMLApplication::HandleException(const Ref<IXMLRequest>& Request, const std::exception& E) {
  Debug(Request, "begin HandleException");
  const std::string message = E.what();
  try {
    Request->InsertLogError(message);
    if (InitParams->GetServerValue("VOXA_LogRequest") == "1")
      LogError(Logger, Traced(Request), kSource, "TXMLApplication.HandleException for exception: " + message);
    bool handled = false;
    DoApplicationException(*this, Request, message, handled);
    if (handled) return;
    IXMLContext2& context = Context2(Request);
    if (!dynamic_cast<const EVOXAExit*>(&E) && context.GetServerValue("VOXA_FormError") != "0") {
      const auto* exception = dynamic_cast<const Exception*>(&E);
      Request->SetCustomHeader("ExceptionClass", exception ? exception->ClassName() : "Exception");
      context.SetValue("VOXA_SaveEventLog", InitParams->GetServerValue("VOXA_SaveEventLog") == "0" ? "0" : "1");
      const std::string fileName = ErrorFileName(Request, context);
      TErrorReport report;
      try {
        report = DumpContexts(*this, Request);
        ExceptionXML(*this, Request, message, fileName, report);
      } catch (const std::exception& e) {
        LogWarning(Logger, Traced(Request), kSource, std::string("TXMLApplication.HandleException - Unhandled error: ") + e.what());
      }
      // TXMLApplication.HandleException.SaveEventLog, also when the response failed.
      if (InitParams->GetServerValue("VOXA_SaveEventLogNT") == "1") ReportEventLog(Request, message);
      if (context.GetServerValue("VOXA_SaveEventLog") == "1" && !fileName.empty())
        LogRequestError(Request,
                        "<Log>" + Request->GetLogItemsXML() + "<ExtraData>" + report.Dumps + report.MaskedAddresses +
                            "</ExtraData></Log>",
                        fileName);
    } else if (const std::string format = context.GetValue("VOXA_OutputFormat"); format == "SOAP") {
      SoapFault(Request, message);
    } else if (format == "XML") {
      SendErrorResponse(Request, E);
    } else {
      SendHtmlBody(Request, message);
    }
  } catch (const std::exception& e) {
    LogWarning(Logger, Traced(Request), kSource, std::string("TXMLApplication.HandleException - Unhandled error: ") + e.what());
  }
  Debug(Request, "end HandleException");
}

void TXMLApplication::ReportEventLog(const Ref<IXMLRequest>& Request, const std::string& Message) {
  std::shared_ptr<const TEventSource> source;
  {
    std::lock_guard guard(eventSourceLock_);
    if (!eventSource_)
      eventSource_ = std::make_shared<TEventSource>(InitParams->GetServerValue("VOXA_InstanceName"), EventLogSocket);
    source = eventSource_;
  }
  if (!source->ReportError(Message))
    LogWarning(Logger, Traced(Request), kSource,
               "TXMLApplication.HandleException.ReportEventLog - the system log did not take the entry");
}

}  // namespace voxa
