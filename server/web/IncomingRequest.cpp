// Building the TXMLRequest of an incoming HTTP request.
#include "server/web/IncomingRequest.h"

#include "platform/rtl/SysUtils.h"
#include "platform/web/WebRequest.h"
#include "server/RequestFieldNames.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

// The value of one entry of the request field table for In.
std::string FieldValue(std::string_view name, const TIncomingRequest& in, const THostSettings& settings) {
  const std::string script = "/" + settings.ScriptName;
  const std::size_t question = in.Target.find('?');
  if (name == "METHOD") return in.Method;
  if (name == "SERVER_PROTOCOL") return in.Version;
  if (name == "URL") return in.Path;
  // The query is cut from Target, so it stays percent-encoded, while URL and PATH_INFO come from
  // the decoded Path. For the target "/voxa/List?a=1" this gives "a=1".
  if (name == "QUERY_STRING") return question == std::string::npos ? std::string() : in.Target.substr(question + 1);
  // Only the length is tested here, not the prefix, so Path must already have passed
  // ActionFromPath. With the script "/voxa", "/voxa/List" gives "/List". The test also keeps
  // substr from throwing on a shorter path.
  if (name == "PATH_INFO") return in.Path.size() > script.size() ? in.Path.substr(script.size()) : std::string();
  if (name == "CONTENT_TYPE") return in.Header("Content-Type");
  // This is the header as the client sent it, not the size of Body, which stays empty for a form.
  if (name == "CONTENT_LENGTH") return in.Header("Content-Length");
  if (name == "CONTENT") return in.Body;
  if (name == "REMOTE_ADDR" || name == "REMOTE_HOST") return in.RemoteAddr;
  if (name == "SCRIPT_NAME") return script;
  if (name == "SERVER_PORT") return in.ServerPort;
  // Credentials stay out of the request's lists, which queue and debug files keep.
  if (name == "HTTP_AUTHORIZATION") return {};
  // Must come after the HTTP_AUTHORIZATION test, which would otherwise be answered from the
  // headers here. HTTP_USER_AGENT becomes "USER-AGENT", which Header finds because it ignores
  // case.
  if (name.substr(0, 5) == "HTTP_") {
    std::string header(name.substr(5));
    for (char& c : header)
      if (c == '_') c = '-';
    return in.Header(header);
  }
  return {};
}

}  // namespace

std::string TIncomingRequest::Header(const std::string& Name) const {
  // An absent field and one sent with an empty value both give an empty string, so callers cannot
  // tell them apart.
  for (const auto& [name, value] : Headers)
    if (SameText(name, Name)) return value;
  return {};
}

bool ActionFromPath(const std::string& Path, const THostSettings& Settings, std::string& Action) {
  const std::string script = "/" + Settings.ScriptName;
  // The match is case-sensitive, and a path shorter than the script name simply fails it. Action
  // is left untouched whenever the result is false.
  if (Path.compare(0, script.size(), script) != 0) return false;
  std::string rest = Path.substr(script.size());
  if (!rest.empty() && rest.front() != '/') return false;  // "/voxas" is not "/voxa"
  if (!rest.empty()) rest.erase(0, 1);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  // "/voxa/List/" gives "List" and "/voxa/a/b" gives "a/b", since inner slashes stay. "/voxa//" is
  // stripped to nothing and so gets the default action.
  Action = rest.empty() ? Settings.DefaultAction : rest;
  return true;
}

// Changes In: its Files list is emptied, so a second call with the same In would build a request
// without the uploads.
Ref<TXMLRequest> BuildXMLRequest(TIncomingRequest& In, const std::string& Action, const THostSettings& Settings,
                                 TXMLApplication* Application, TWebRequest& WebRequest, TWebResponse& WebResponse) {
  WebRequest.Method = In.Method;
  WebRequest.Secure = In.Secure;
  WebRequest.Fields = In.Headers;
  WebRequest.Content = In.Body;
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(&WebRequest, &WebResponse);
  const Ref<IXMLContext3> context = Supports<IXMLContext3>(request->GetContext());

  // What the client sent, in the documented order.
  for (const auto& [name, value] : In.QueryFields) context->SetClientValue(name, value);
  for (const auto& [name, value] : In.FormFields) context->SetClientValue(name, value);
  TWideStrings cookies;
  for (const auto& [name, value] : In.Cookies) {
    context->SetClientValue(name, value);
    cookies.Add(name + "=" + value);
  }
  request->SetCookies(cookies);
  TWideStrings fields;
  // Blank table entries are skipped, but a name that FieldValue has no value for is still listed,
  // as "NAME=".
  for (const std::string_view name : kRequestFieldNames)
    if (!name.empty()) fields.Add(std::string(name) + "=" + FieldValue(name, In, Settings));
  request->SetHTTPFields(fields);
  request->GetFiles().Assign(In.Files);
  In.Files.Clear();  // the request owns the files now
  request->SetRemoteHost(In.RemoteAddr);
  if (Application) {
    request->SetParams(Application->InitParams);
    context->SetGlobalParams(Application->GlobalParams);
  }

  // The server's values last: they replace any client value of the same name.
  request->SetAction(Action);
  context->SetValue("Action", Action);
  context->SetValue("Request.RemoteAddr", In.RemoteAddr);
  context->SetValue("Request.RemoteHost", In.RemoteAddr);
  // The raw target with its query, unlike the URL entry of the HTTP fields, which holds the
  // decoded path alone.
  context->SetValue("Request.URL", In.Target);
  // The header values are set even when the client sent no such header; Header then supplies an
  // empty string.
  context->SetValue("Request.Referer", In.Header("Referer"));
  context->SetValue("Request.AcceptEncoding", In.Header("Accept-Encoding"));
  context->SetValue("VOXA_UserAgent", In.Header("User-Agent"));
  context->SetValue("VOXA_Host", In.Header("Host"));
  context->SetValue("VOXA_ScriptName", "/" + Settings.ScriptName);
  context->SetValue("VOXA_HTTPS", In.Secure ? "1" : "0");
  return request;
}

}  // namespace voxa
