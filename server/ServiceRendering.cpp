// TXMLService: rendering of the output. The content by output format (XML and SOAP, HTML, text,
// PDF), the transformation of the output document, the choice of the stylesheet or HTML template
// for a request (formatter and language variants, confined to BaseDir), the processors in the
// collection's XSL cache, and the HTML templates with their placeholders.
#include <filesystem>
#include <system_error>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Stats.h"
#include "foundation/XMLText.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "server/XMLService.h"
#include "server/detail/ServiceSteps.h"
#include "ziruzud/RequestScopes.h"

namespace voxa {

namespace {

constexpr const char* kXMLDeclaration = "<?xml version=\"1.0\"?>";

// Name with Insert placed before its extension: page.xsl with "WAP" gives page.WAP.xsl.
std::string NameVariant(const std::string& Name, const std::string& Insert) {
  return ChangeFileExt(Name, "." + Insert + ExtractFileExt(Name));
}

// The request's VOXA_XSLFile when it names a file inside BaseDir, else the service's XSL.
std::string RequestedFile(const std::string& BaseDir, const std::string& XSL, const Ref<IXMLContext>& Context,
                          bool& FromRequest) {
  const std::string requested = Context->GetValue("VOXA_XSLFile");
  FromRequest = !requested.empty() && IsPathInside(BaseDir, ExpandPath(requested, BaseDir));
  return FromRequest ? requested : XSL;
}

// A placeholder's value in an HTML template. One the client sent is text there: it can neither add
// markup nor end the attribute it stands in.
std::string PageText(std::string Value, bool FromClient) {
  return FromClient ? StringReplace(XMLTextSafe(Value), "'", "&#39;", rfReplaceAll) : Value;
}

// A call-stack entry of the service's step while stack traces are on.
IXMLRequest* TracedRequest(const Ref<IXMLRequest2>& Request) {
  return StackTraceEnabled.load(std::memory_order_relaxed) ? Request.get() : nullptr;
}

}  // namespace

// ---- what the rendering sources share ----

std::string ServiceSetting(const std::string& Name) {
  IXMLApplication2* application = XMLApplication();
  const Ref<IXMLContext> settings = application ? application->GetInitParams() : nullptr;
  const Ref<IXMLContext2> values = Supports<IXMLContext2>(settings);
  return values ? values->GetServerValue(Name) : std::string();
}

std::string OutputEncoding() {
  // The system's 8-bit text is UTF-8: a declaration without an encoding would be read as such.
  std::string encoding = ServiceSetting("VOXA_Encoding");
  return encoding.empty() ? "UTF-8" : encoding;
}

bool IsHTMLTemplate(const std::string& XSL) {
  const std::string ext = LowerCase(ExtractFileExt(XSL));
  return ext == ".htm" || ext == ".html";
}

bool ServiceFileExists(const std::string& BaseDir, const std::string& Name, bool Confined) {
  const std::string path = ExpandPath(Name, BaseDir);
  if (Confined && !IsPathInside(BaseDir, path)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::int64_t ServiceStatsStart() { return CursorStatsEnabled.load(std::memory_order_relaxed) ? NowTicks() : 0; }

// ---- content ----

std::string TXMLService::CreateContent(const Ref<IXMLContext>& Context) {
  const std::int64_t start = ServiceStatsStart();
  try {
    const Ref<IXMLRequest2> request = GetXMLRequest();
    const TCallStackEntry entry(TracedRequest(request), Name + " - TXMLService.CreateContent");
    std::string content;
    if (const Ref<IXMLCursor> document = CreateDocument(nullptr, nullptr)) {
      const std::string format = UpperCase(Context->GetValue("VOXA_OutputFormat"));
      if (format == "XML" || format == "SOAP" || XSL.empty()) {
        if (Context->GetValue("VOXA_SkipContent") != "1") {
          request->SetContentType("text/xml");
          content = StringReplace(document->GetXML(), kXMLDeclaration,
                                  "<?xml version=\"1.0\" encoding=\"" + OutputEncoding() + "\"?>", rfNone);
        }
      } else {
        if (document->GetCount() == 0)
          throw Exception("TXMLService.CreateContent - " + Name + " - Document is empty");
        content = CreateHTMLFromXMLDocument(document, Context);
        if (format == "PDF")
          content = ConvertHTMLtoPDF(content, Context);
        else
          request->SetContentType(format == "TEXT" ? "text/plain" : "text/html");
      }
    }
    if (start) UpdateStatsTime(ContentStats, start);
    return content;
  } catch (const std::exception&) {
    if (start) UpdateStatsTime(ContentStats, start);
    LogToRequest("TXMLService.CreateContent - Name=" + Name);
    throw;
  }
}

std::string TXMLService::CreateHTMLFromXMLDocument(const Ref<IXMLCursor>& Document, const Ref<IXMLContext>& Context) {
  try {
    const TCallStackEntry entry(TracedRequest(GetXMLRequest()), Name + " - TXMLService.CreateHTMLFromXMLDocument");
    DoBeforeXSL(Document);
    const std::int64_t start = ServiceStatsStart();
    const std::string content =
        IsHTMLTemplate(XSL) ? CreateHTMLFromTemplate(Context) : GetUserXSLProc(Context)->Process(Document);
    if (start) UpdateStatsTime(XSLStats, start);
    DoAfterXSL(content);
    return content;
  } catch (const std::exception&) {
    LogToRequest("TXMLService.CreateHTMLFromXMLDocument - Name=" + Name);
    throw;
  }
}

// ---- stylesheets ----

std::string TXMLService::GetUserXSLFileName(const Ref<IXMLContext>& Context) {
  try {
    bool fromRequest = false;
    const std::string name = RequestedFile(BaseDir, XSL, Context, fromRequest);
    const std::string formatter = Context->GetValue("VOXA_Formatter");
    if (formatter.empty()) return name;
    const std::string candidate = NameVariant(name, formatter);
    return ServiceFileExists(BaseDir, candidate, true) ? candidate : name;
  } catch (const std::exception&) {
    LogToRequest("TXMLService.GetUserXSLFileName - Name=" + Name);
    throw;
  }
}

Ref<IXSLProc> TXMLService::GetXSLProc(const std::string& FileName, const Ref<IXMLContext>&) {
  try {
    const std::string path = ExpandPath(FileName, BaseDir);
    if (!ServiceFileExists(BaseDir, path, false)) throw Exception(Format("XSL file not found \"%s\".", {path}));
    const TXMLApplication* application = TXMLApplication::Current();
    Ref<IXMLContext2> cache;
    if (application && application->CacheXSL && XMLCollection)
      cache = Supports<IXMLContext2>(XMLCollection->GetXSLCache());
    if (cache) {
      if (const Ref<IInterface> item = cache->GetObject(path)) {
        const Ref<IXSLProc> cached = Supports<IXSLProc>(item);
        if (!cached) throw Exception("TXMLService.GetXSLProc - Cached item is not an IXSLProc.");
        if (cached->IsUpToDate()) return cached;
        cache->SetObject(path, nullptr);
      }
    }
    const Ref<IXSLProc> processor = NewXSLProc();
    if (cache) cache->SetValueAndObject(path, IntToStr(GetFileWriteTime(path)), processor);
    try {
      processor->Load(path);
    } catch (const std::exception&) {
      // A processor that could not load its stylesheet is not kept: the next request loads again.
      if (cache) cache->SetObject(path, nullptr);
      throw;
    }
    return processor;
  } catch (const std::exception&) {
    LogToRequest("TXMLService.GetXSLProc - Name=" + Name + "- FileName=" + FileName);
    throw;
  }
}

Ref<IXSLProc> TXMLService::GetUserXSLProc(const Ref<IXMLContext>& Context) {
  return GetXSLProc(GetUserXSLFileName(Context), Context);
}

// ---- HTML templates ----

std::string TXMLService::GetUserHTMLFileName(const Ref<IXMLContext>& Context) {
  bool confined = false;
  std::string base = RequestedFile(BaseDir, XSL, Context, confined);
  if (const std::string formatter = Context->GetValue("VOXA_Formatter"); !formatter.empty()) {
    base = NameVariant(base, formatter);
    confined = true;
  }
  if (const std::string language = Context->GetValue("VOXA_Language"); !language.empty()) {
    if (const std::string candidate = NameVariant(base, language); ServiceFileExists(BaseDir, candidate, true))
      return ExpandPath(candidate, BaseDir);
  }
  if (const std::string english = NameVariant(base, "ENGLISH"); ServiceFileExists(BaseDir, english, confined))
    return ExpandPath(english, BaseDir);
  if (ServiceFileExists(BaseDir, base, confined)) return ExpandPath(base, BaseDir);
  return {};
}

std::string TXMLService::CreateHTMLFromTemplate(const Ref<IXMLContext>& Context) {
  const std::string fileName = GetUserHTMLFileName(Context);
  if (fileName.empty()) return {};
  const std::string text = ReadStringFromFile(fileName);
  TXMLApplication* application = TXMLApplication::Current();
  return application ? application->ExpandMacros(text, Context, PageText) : text;
}

}  // namespace voxa
