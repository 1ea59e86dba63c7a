// The request's operations that carry state through a request: the error list and code, the
// kill flag, saved contexts, the call stack, the nesting count of XML services, uploaded
// files, cookies and the supervisor check, the response header setters, the redirect and the
// direct write, and the elapsed time.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Stats.h"
#include "foundation/TextUtils.h"
#include "foundation/XMLContext.h"
#include "foundation/XMLHashMap.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/AppSettings.h"
#include "request/SupervisorTokens.h"
#include "request/XMLRequest.h"

namespace voxa {

namespace {

constexpr const char* kSupervisorEmail = "VOXA_SupervisorEmail";
// The name under which the client sends, and the settings hold, the supervisor password.
constexpr const char* kSupervisorPassword = "KMQU_FlxkjqehkuNpnqrfkb";

void CheckFileIndex(const TWideStrings& files, int index) {
  if (index < 0 || index >= files.GetCount())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// True when a path names a parent folder anywhere ("..", "a/../b"): a move target built from
// outside data must not climb out of the folder its caller chose.
bool ClimbsOut(std::string_view path) {
  const std::string normal = BackslashToSlash(path);
  std::size_t start = 0;
  while (start <= normal.size()) {
    std::size_t end = normal.find('/', start);
    if (end == std::string::npos) end = normal.size();
    if (normal.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string AddUploadedFile(TWideStrings& Files, std::string_view FieldName, std::string_view UploadDir,
                            std::string_view ClientFileName) {
  // The last part of the client's path, whichever separator the client's system uses.
  const std::string name = ExtractFileName(BackslashToSlash(ClientFileName));
  if (name.empty() || name == "." || name == ".." || FieldName.find('=') != std::string_view::npos)
    throw Exception("Path outside of its folder: " + std::string(ClientFileName));
  const std::string path = ConfinedPathCombine(UploadDir, name);
  Files.Add(std::string(FieldName) + "=" + path);
  return path;
}

// --- errors ---

void TXMLRequest::LogErrorImpl(const std::string& Message) {
  if (LogDebugEnabled) Trace(4, "TXMLRequest", "LogError: " + Message);
  if (!LogErrors) LogErrors = std::make_unique<TWideStrings>();
  LogErrors->Add(Message);
}

void TXMLRequest::InsertLogErrorImpl(const std::string& Message) {
  if (!LogErrors) LogErrors = std::make_unique<TWideStrings>();
  LogErrors->Insert(0, Message);
}

void TXMLRequest::RecordAndRaise(const std::string& Code, const std::string& Message) {
  if (LogDebugEnabled) Trace(4, "TXMLRequest", "RaiseError: " + Code + " " + Message);
  LogError(Message);
  ErrorCode = Code;
  throw Exception(Code);
}

void TXMLRequest::RaiseErrorImpl(const std::string& Code, const std::string& Message) { RecordAndRaise(Code, Message); }

void TXMLRequest::ClearErrorsImpl() {
  ErrorCode.clear();
  if (LogErrors) LogErrors->Clear();
}

std::string TXMLRequest::GetLogItemsXMLImpl() {
  std::string xml = "<Date>" + FormatDateTime("yyyy/mm/dd hh:nn:ss", Now()) + "</Date><LogItems>";
  if (LogErrors)
    for (int i = 0; i < LogErrors->GetCount(); ++i)
      xml.append("<LogItem><![CDATA[").append(CDataSafe(LogErrors->Get(i))).append("]]></LogItem>");
  return xml + "</LogItems>";
}

// --- kill flag ---

void TXMLRequest::KillImpl() { Killed = true; }

void TXMLRequest::CheckKilled(const std::string& Message) {
  if (Killed.load()) RecordAndRaise("REQUEST_KILLED", Message);
}

// --- saved contexts ---

void TXMLRequest::SaveContextImpl() {
  try {
    Ref<TXMLHashMap> copy = MakeRef<TXMLHashMap>();
    copy->Assign(Context);
    if (!SavedContexts) SavedContexts = std::make_unique<TXMLContextList>();
    SavedContexts->push_back(copy);
  } catch (const Exception&) {
    LogError("TXMLRequest.SaveContext");
    throw;
  }
}

void TXMLRequest::RestoreContextImpl() {
  if (!SavedContexts) return;
  try {
    if (SavedContexts->empty()) throw EStringListError("List index out of bounds (-1)");
    Context->Assign(SavedContexts->back());
    SavedContexts->pop_back();
  } catch (const Exception&) {
    LogError("TXMLRequest.RestoreContext");
    throw;
  }
}

// --- call stack ---

void TXMLRequest::PushCallStackImpl(const std::string& Name) {
  if (LogDebugEnabled) Trace(4, "VOXA_Stack", Name);
  CallStack.Add(Name);
}

void TXMLRequest::PopCallStackImpl() {
  const int last = CallStack.GetCount() - 1;
  if (last < 0) return;
  if (LogDebugEnabled) Trace(4, "VOXA_Stack", "Unstack " + CallStack.Get(last));
  CallStack.Delete(last);
}

// --- service nesting ---

void TXMLRequest::StackXMLService(const std::string& Name) {
  // A refused service does not join the stack: the caller has nothing to unstack, and the stack
  // still names the real caller for a later scope check.
  const int index = ServiceCounts.IndexOf(Name);
  if (index < 0) {
    ServiceCounts.AddData(Name, 1);
  } else {
    const std::int64_t count = ServiceCounts.GetData(index);
    if (count >= MaxServiceNesting.load())
      RecordAndRaise("STACK_OVERFLOW", "XMLService Stack overflow: " + Name + " " + ServiceCounts.GetCommaText());
    ServiceCounts.SetData(index, count + 1);
  }
  ServiceStack.Add(Name);
}

void TXMLRequest::UnstackXMLService(const std::string& Name) {
  if (ServiceStack.GetCount() > 0) ServiceStack.Delete(ServiceStack.GetCount() - 1);
  const int index = ServiceCounts.IndexOf(Name);
  if (index < 0) {
    if (LogWarningEnabled)
      Trace(2, "TXMLRequest", "UnstackXMLService - XMLService not found in stack: " + Name);
    return;
  }
  const std::int64_t count = ServiceCounts.GetData(index);
  if (count == 0)
    RecordAndRaise("UNSTACK", "Negative unstack operation: " + Name + " " + ServiceCounts.GetCommaText());
  if (count == 1)
    ServiceCounts.Delete(index);
  else
    ServiceCounts.SetData(index, count - 1);
}

// --- uploaded files ---

std::string TXMLRequest::ReadFileContentImpl(int Index) {
  CheckFileIndex(Files, Index);
  // The read times itself into FileStats.
  return ReadStringFromFile(Files.GetValueFromIndex(Index));
}

void TXMLRequest::MoveFileToImpl(int Index, const std::string& FileName) {
  CheckFileIndex(Files, Index);
  // The target stays inside the application's folder: a relative one lies below it, an
  // absolute one must already point inside it.
  const std::string root = SettingValue(kRootDirSetting);
  if (root.empty()) throw Exception(std::string("No application folder is configured (") + kRootDirSetting + ")");
  if (FileName.empty() || ClimbsOut(FileName)) throw Exception("Path outside of its folder: " + FileName);
  const std::string target =
      IsRelativePath(FileName) ? ConfinedPathCombine(root, FileName) : BackslashToSlash(FileName);
  if (!IsPathInside(root, target)) throw Exception("Path outside of its folder: " + FileName);
  const std::string source = Files.GetValueFromIndex(Index);
  const std::string dir = std::filesystem::path(target).parent_path().string();
  if (!dir.empty()) ForceDirectory(dir);
  // One call serves both cases of the original: a rename within a file system, or a copy and
  // delete across file systems; an existing target is replaced either way.
  MoveFileChecked(source, target, true, true);
}

// --- cookies and supervisor ---

void TXMLRequest::AddResponseCookie(const std::string& Name, const std::string& Value, const std::string& Domain,
                                    const std::string& Path, TDateTime Expires) {
  const TWebUse web = UseWeb();
  if (NoResponse(web)) return;
  TCookie cookie;
  cookie.Name = Name;
  cookie.Value = Value;
  cookie.Domain = Domain;
  cookie.Path = Path;
  if (Expires != 0) cookie.Expires = Expires;
  web.Response->AddCookie(std::move(cookie));
}

void TXMLRequest::SetCookieImpl(const std::string& Name, const std::string& Value, const std::string& Domain,
                            const std::string& Path, TDateTime Expires) {
  AddResponseCookie(Name, Value, Domain, Path, Expires);
}

void TXMLRequest::SetPermanentCookieImpl(const std::string& Name, const std::string& Value) {
  AddResponseCookie(Name, Value, "", SettingValue("VOXA_CookiesPath"), Now() + 1000);
}

std::string TXMLRequest::OwnContextValue(const std::string& Name) {
  auto* own = dynamic_cast<TXMLHashMap*>(Context->GetSelf());
  const TContextItem* item = own ? own->Find(Name) : nullptr;
  return item ? item->Value : std::string();
}

std::string TXMLRequest::SettingValue(const std::string& Name) {
  if (!Params) return {};
  if (const Ref<IXMLContext2> settings = Supports<IXMLContext2>(Params)) return settings->GetServerValue(Name);
  return Params->GetValues(Name);
}

void TXMLRequest::CheckSupervisorImpl() {
  // The sent values come from the context's own store only: a read that fell back to the
  // profile or the global parameters could answer with the configured values themselves.
  const std::string sentEmail = OwnContextValue(kSupervisorEmail);
  const std::string sentPassword = OwnContextValue(kSupervisorPassword);
  const std::string email = SettingValue(kSupervisorEmail);
  const std::string password = SettingValue(kSupervisorPassword);
  // No configured supervisor means nobody is one, not everybody who sends nothing.
  const bool configured = !email.empty() && !password.empty();
  if (!configured) RecordAndRaise("VOXA_ADM_AUTHENTIFICATION_REQUIRED", "TXMLRequest.CheckSupervisor");
  // A supervisor who signed in before carries a token; the server knows whom it was issued to.
  const std::string token = Cookies.GetValue(kSupervisorTokenCookie);
  if (!token.empty() && SupervisorTokens().Check(token, email, Now())) return;
  const bool emailOk = ConstantTimeEquals(sentEmail, email);
  const bool passwordOk = ConstantTimeEquals(sentPassword, password);
  if (!emailOk || !passwordOk) RecordAndRaise("VOXA_ADM_AUTHENTIFICATION_REQUIRED", "TXMLRequest.CheckSupervisor");
  const TWebUse web = UseWeb();
  if (NoResponse(web)) return;
  const std::string path = SettingValue("VOXA_CookiesPath");
  if (Cookies.GetValue(kSupervisorEmail) != sentEmail) AddResponseCookie(kSupervisorEmail, sentEmail, "", path, Now() + 1000);
  // The browser keeps a random token, never the password; only this server can tell what it means.
  const TDateTime expires = Now() + kSupervisorTokenDays;
  TCookie cookie;
  cookie.Name = kSupervisorTokenCookie;
  cookie.Value = SupervisorTokens().Issue(email, expires);
  cookie.Path = path;
  cookie.Expires = expires;
  cookie.HttpOnly = true;
  cookie.Secure = web.Request && web.Request->Secure;
  cookie.SameSite = "Strict";
  web.Response->AddCookie(std::move(cookie));
}

// --- response headers ---

void TXMLRequest::SetContentImpl(const std::string& Text) {
  if (Async) return;
  Content = Text;
  const TWebUse web = UseWeb();
  if (web.Response) web.Response->Content = Text;
}

void TXMLRequest::SetContentStreamImpl(std::shared_ptr<TStream> Stream) {
  if (NoResponse(UseWeb())) return;
  OwnContentStream(std::move(Stream));
}

void TXMLRequest::SetContentTypeImpl(const std::string& Text) {
  if (const TWebUse web = UseWeb(); !NoResponse(web)) web.Response->SetContentType(Text);
}

void TXMLRequest::SetCustomHeaderImpl(const std::string& Name, const std::string& Value) {
  if (const TWebUse web = UseWeb(); !NoResponse(web)) web.Response->SetCustomHeader(Name, Value);
}

void TXMLRequest::SetDateImpl(TDateTime Value) {
  if (const TWebUse web = UseWeb(); !NoResponse(web)) web.Response->Date = Value;
}

void TXMLRequest::SetExpiresImpl(TDateTime Value) {
  if (const TWebUse web = UseWeb(); !NoResponse(web)) web.Response->Expires = Value;
}

void TXMLRequest::SetLastModifiedImpl(TDateTime Value) {
  if (const TWebUse web = UseWeb(); !NoResponse(web)) web.Response->LastModified = Value;
}

void TXMLRequest::SetStatusCode(int Value) {
  if (const TWebUse web = UseWeb(); web.Response) web.Response->StatusCode = Value;
}

void TXMLRequest::SetReasonString(const std::string& Value) {
  if (const TWebUse web = UseWeb(); web.Response) web.Response->SetReasonString(Value);
}

void TXMLRequest::SendRedirectImpl(const std::string& URL) {
  if (const TWebUse web = UseWeb(); !NoResponse(web)) web.Response->SendRedirect(URL);
}

void TXMLRequest::WriteStringImpl(const std::string& Text) {
  if (const TWebUse web = UseWeb(); !NoResponse(web) && web.Request) web.Request->WriteString(Text);
}

// --- elapsed time ---

std::string TXMLRequest::GetElapsedTime() {
  const std::int64_t frequency = CounterFrequency.load();
  const double now = frequency > 0 ? static_cast<double>(NowTicks()) / static_cast<double>(frequency) / 3600 / 24 : 0;
  const double days = now - StartTime;
  if (days > 10) return TimeToStr(days);
  return std::to_string(static_cast<std::int64_t>(std::trunc(days * 24 * 60 * 60 * 1000))) + "ms";
}

}  // namespace voxa
