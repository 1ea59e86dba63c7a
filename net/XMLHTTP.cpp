// TXMLHTTP's request sequence, response reading, redirects, proxy authentication and gzip,
// and the one-shot routines CallHTTP and HTTPGet.
#include "net/XMLHTTP.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/GZip.h"
#include "net/detail/XMLHTTPHandles.h"
#include "platform/http/UrlEncoding.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

// Verify results with which libcurl reports a certificate whose chain was trusted but whose
// names do not match the host: none, X509_V_ERR_UNSPECIFIED (its own name check) or
// X509_V_ERR_HOSTNAME_MISMATCH.
bool IsNameMismatch(long verifyResult) { return verifyResult == 0 || verifyResult == 1 || verifyResult == 62; }

// The error code that a failure of libcurl stands for; `verifyResult` tells the two kinds of
// failed certificate check apart.
int WinInetCode(int curlCode, long verifyResult = 0) {
  // A failure without a case of its own is reported as an aborted connection, so the result is
  // nonzero whatever curlCode holds; GetLastInternetErrorText relies on 0 meaning no error.
  switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_BAD_FUNCTION_ARGUMENT: return ERROR_INVALID_PARAMETER;
    case CURLE_PEER_FAILED_VERIFICATION:
      // libcurl has one code for both kinds of failed check. A verifyResult of 62 gives 12038
      // (wrong name), while 20 gives 12045 (unknown authority).
      return IsNameMismatch(verifyResult) ? ERROR_INTERNET_SEC_CERT_CN_INVALID : ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

std::string SystemMessage(int code) {
  switch (code) {
    case ERROR_INTERNET_TIMEOUT: return "The operation timed out";
    case ERROR_INTERNET_INTERNAL_ERROR: return "An internal error occurred";
    case ERROR_INTERNET_INVALID_URL: return "The URL is invalid";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME: return "The URL does not use a recognized protocol";
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_INTERNET_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_INTERNET_CONNECTION_ABORTED: return "The connection with the server was terminated abnormally";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID: return "The host name in the certificate is invalid or does not match";
    case ERROR_INTERNET_INVALID_CA: return "The certificate authority is invalid or incorrect";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR: return "An error occurred in the secure channel support";
    case ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION: return "The redirection requires user confirmation";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small";
    // A code without a text still yields something readable: 5 becomes "Error 5".
    default: return "Error " + std::to_string(code);
  }
}

// Other 3xx answers such as 300 and 304 count as ordinary responses, so their headers and body go
// to the caller.
bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string SchemeOf(const std::string& url) { return LowerCase(url.substr(0, url.find("://"))); }

// The name of a header line ("Name: value").
std::string HeaderNameOf(std::string_view line) { return Trim(line.substr(0, line.find(':'))); }

// The lines that carry a server's credentials; they never go to another server.
bool IsCredentialLine(std::string_view line) {
  // The name is trimmed and compared ignoring case, so "cookie : a=1" is recognized as well as
  // "Cookie: a=1".
  const std::string name = HeaderNameOf(line);
  return SameText(name, "Authorization") || SameText(name, "Cookie");
}

// A body beyond a cap: `what` names the routine and what grew too large.
[[noreturn]] void RaiseTooLarge(const char* what, std::int64_t cap) {
  throw Exception(Format("%s larger than %d bytes", {std::string(what), static_cast<long long>(cap)}));
}

// Redirects the layer below follows by itself in one request, as WinInet did for GET.
constexpr int kPlatformRedirects = 10;

}  // namespace

// Defined here and not in the header because the unique_ptr members point to handle types that the
// header only declares.
TXMLHTTP::TXMLHTTP() = default;

TXMLHTTP::~TXMLHTTP() { Disconnect(); }

std::string TXMLHTTP::Get(const std::string& URL) { return DoRequest(URL, "GET"); }

std::string TXMLHTTP::Post(const std::string& URL) { return DoRequest(URL, "POST"); }

// Code and text are replaced together, so a text never outlives the code it belongs to;
// SetLastError(0, {}) clears both.
void TXMLHTTP::SetLastError(int code, std::string text) {
  lastErrorCode_ = code;
  lastErrorText_ = std::move(text);
}

// Joins the fixed text of the code with the detail of the layer below: 12002 with detail "x" gives
// "The operation timed out: x". Code 0 gives an empty string, whatever the detail.
std::string TXMLHTTP::GetLastInternetErrorText() {
  if (lastErrorCode_ == 0) return {};
  std::string text = SystemMessage(lastErrorCode_);
  if (!lastErrorText_.empty()) text += ": " + lastErrorText_;
  return text;
}

// Returns normally when no error is stored and throws otherwise. OnError gets label and text on
// one line, the exception gets them on two.
void TXMLHTTP::RaiseLastInternetError(const std::string& Label) {
  const std::string text = GetLastInternetErrorText();
  if (text.empty()) return;
  Fire(OnError, Label + " " + text);
  throw Exception(Label + "\r\n" + text);
}

int TXMLHTTP::AccessType() const { return InternetHandle ? InternetHandle->AccessType : 0; }

std::string TXMLHTTP::OpenedProxyName() const { return InternetHandle ? InternetHandle->ProxyName : std::string(); }

// Handles go in the reverse of the order in which they were opened. With InternetHandle gone, the
// next Connect chooses the proxy again, which is how changed proxy settings take effect.
bool TXMLHTTP::Disconnect() {
  RequestHandle.reset();
  ConnectHandle.reset();
  InternetHandle.reset();
  return true;
}

// Parts missing from the URL leave their fields as they were. A text without "://" changes nothing
// and returns false; DoRequest then uses it as the path on the Host, Port and Scheme already set.
bool TXMLHTTP::CrackURL(std::string& URL) {
  if (URL.find("://") == std::string::npos) return false;
  CURLU* url = curl_url();
  // libcurl allocates each part, so it is copied and freed here. A part the URL lacks comes back
  // as an empty string.
  auto part = [&](CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(url, which, &text, flags) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
  };
  // The flag lets a scheme that libcurl has no support for pass the parser, so such a URL is not
  // reported here as malformed.
  const bool parsed = url && curl_url_set(url, CURLUPART_URL, URL.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  if (!parsed) {
    curl_url_cleanup(url);
    // Must come before the message is built, since Format reads the code and text stored here.
    SetLastError(ERROR_INTERNET_INVALID_URL, {});
    const std::string text = Format("Error %d (%s) cracking URL %s",
                                    {lastErrorCode_, GetLastInternetErrorText(), MaskUrlCredentials(URL)});
    Fire(OnError, text);
    throw Exception(text);
  }
  const std::string scheme = part(CURLUPART_SCHEME);
  const std::string host = part(CURLUPART_HOST);
  // User name and password are decoded, so "p%40ss" becomes "p@ss". Path and query stay encoded
  // because they go back into the request URL.
  const std::string user = part(CURLUPART_USER, CURLU_URLDECODE);
  const std::string password = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  // With this flag a URL without a port yields the default of its scheme, 443 for https. If
  // libcurl knows no default, the text is empty and Port keeps its value below.
  std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::string path = part(CURLUPART_PATH);
  const std::string query = part(CURLUPART_QUERY);
  const std::string fragment = part(CURLUPART_FRAGMENT);
  curl_url_cleanup(url);

  Port = StrToIntDef(port, Port);
  if (!host.empty()) Host = host;
  // Credentials set by the caller survive a URL that has none; those in a URL win.
  if (!user.empty()) UserName = user;
  if (!password.empty()) Password = password;
  if (!scheme.empty()) Scheme = scheme;
  if (!path.empty()) {
    if (!query.empty()) path += "?" + query;
    if (!fragment.empty()) path += "#" + fragment;
    URL = path;
  }
  return true;
}

std::string TXMLHTTP::RequestUrl() const {
  std::string url = (Scheme.empty() ? std::string("http") : Scheme) + "://";
  const bool bareIPv6 = Host.find(':') != std::string::npos && Host[0] != '[';
  url += bareIPv6 ? "[" + Host + "]" : Host;
  url += ":" + std::to_string(Port);
  const std::string& path = RequestHandle ? RequestHandle->ObjectPath : std::string();
  if (path.empty() || path[0] != '/') url += "/";
  return url + path;
}

// The internet handle outlives single requests, so the proxy is chosen once and changes to the
// proxy fields are ignored until Disconnect. The connection handle is rebuilt on each call and
// carries the current host and credentials.
bool TXMLHTTP::Connect(const std::string& URL) {
  if (!InternetHandle) {
    int access = INTERNET_OPEN_TYPE_DIRECT;
    std::string proxy, bypass;
    // Detection takes precedence over the fixed proxy: when it finds none, access is direct and
    // UseProxy, ProxyName and ProxyBypass are not consulted.
    if (AutoDetectProxy) {
      std::string detectedProxy, detectedBypass;
      if (DetectProxy(URL, detectedProxy, detectedBypass)) {
        access = INTERNET_OPEN_TYPE_PROXY;
        proxy = detectedProxy;
        bypass = detectedBypass;
      }
    } else {
      if (UseProxy) {
        access = INTERNET_OPEN_TYPE_PROXY;
        proxy = ProxyName;
      }
      bypass = ProxyBypass.GetTextStr();
    }
    // A proxy text may hold a user name and password, hence the masking before it reaches the
    // trace handler.
    Fire(OnTrace, "AccessType[" + std::to_string(access) + "] ProxyName[" + MaskUrlCredentials(proxy) + "] ProxyBypass[" +
                      bypass + "]");
    // The handle is filled before it becomes InternetHandle, so an exception on the way leaves the
    // member null and the next call starts over.
    auto handle = std::make_unique<TInternetHandle>();
    handle->AccessType = access;
    handle->ProxyName = proxy;
    handle->ProxyBypass = bypass;
    handle->Stream = std::make_unique<HttpStream>();
    InternetHandle = std::move(handle);
  }
  // Set on each call, also for a handle that was already open, so new time-outs apply without a
  // Disconnect.
  InternetHandle->ConnectRetries = ConnectRetries;
  InternetHandle->ConnectTimeout = TimeOut;
  ConnectHandle.reset();
  auto connection = std::make_unique<TConnectHandle>();
  connection->Host = Host;
  connection->Port = Port;
  connection->UserName = UserName;
  connection->Password = Password;
  ConnectHandle = std::move(connection);
  return true;
}

// Copies the caller's lines into the current request and leaves RequestHeaders untouched. Blank
// items are dropped; a line that IsHeaderSafe rejects raises before this request is sent.
void TXMLHTTP::AddRequestHeaders() {
  for (int i = 0; i < RequestHeaders.GetCount(); ++i) {
    const std::string& line = RequestHeaders.Get(i);
    if (!IsHeaderSafe(line)) {
      SetLastError(ERROR_INVALID_PARAMETER, {});
      throw Exception(Format("Error %d (%s) adding post headers", {lastErrorCode_, GetLastInternetErrorText()}));
    }
    if (!Trim(line).empty()) RequestHandle->Headers.push_back(line);
  }
}

// Removes each line of the same name, ignoring case, before adding the new one. It must therefore
// run after AddRequestHeaders; the other way round, the caller's line would end up beside the
// client's.
void TXMLHTTP::SetRequestHeader(const std::string& line) {
  std::vector<std::string>& headers = RequestHandle->Headers;
  const std::string name = HeaderNameOf(line);
  std::erase_if(headers, [&](const std::string& other) { return SameText(HeaderNameOf(other), name); });
  headers.push_back(line);
}

// The bare throw keeps the exception's own type. Only Exception and bad_alloc are reported to
// OnError; other exception types pass through without a call.
std::string TXMLHTTP::ReportingFailures(const std::function<std::string()>& Body) {
  try {
    return Body();
  } catch (const Exception& e) {
    Fire(OnError, e.Message());
    throw;
  } catch (const std::bad_alloc&) {
    Fire(OnError, kOutOfMemory);
    throw Exception(kOutOfMemory);
  }
}

// Order matters: the URL fills the fields, Connect copies them into the handles, and the request
// handle must exist before header lines can be added. URL is taken by value because CrackURL cuts
// it down to the object path.
std::string TXMLHTTP::DoRequest(std::string URL, const std::string& Method) {
  return ReportingFailures([&]() -> std::string {
    // The old request goes first, so that after a failure in the next steps QueryInfo finds no
    // request and does not return the previous answer.
    RequestHandle.reset();
    CrackURL(URL);
    Connect(URL);

    auto request = std::make_unique<TRequestHandle>();
    request->Method = Method;
    request->ObjectPath = URL;
    request->Secure = Scheme == "https";
    request->Version = HTTPVersion;
    request->Referrer = Referrer;
    RequestHandle = std::move(request);

    // The lines of this request are the caller's and, replacing those of the same name, the
    // ones the client sets for it; none of them is kept for the next request.
    AddRequestHeaders();
    if (GzipDownload) SetRequestHeader("Accept-Encoding: gzip");
    std::string body = TXMLHTTPUpload::BuildFormBody(*this, Method);
    ResponseHeaders.Clear();
    // Each request, including each one FollowRedirect starts, has its own count of proxy attempts.
    proxyAuthCount_ = 0;
    // Clears what an earlier request left behind; otherwise an old redirect code could satisfy the
    // test after sending.
    SetLastError(0, {});
    Fire(OnTrace, "Before sending request");

    bool sent;
    if (UploadStreams.GetCount() > 0) {
      sent = StreamUpload ? TXMLHTTPUpload::StreamUploadFile(*this) : TXMLHTTPUpload::UploadFiles(*this);
    } else {
      // Only a body that is there is compressed, and only a compressed body says it is.
      if (GzipUpload && !body.empty()) {
        // Compression happens once, ahead of the loop, so a repeated send carries the same
        // compressed body.
        body = ProcessGzipUpload(body);
        SetRequestHeader("Content-Encoding: gzip");
      }
      // SendRequest takes a copy of the body, which stays intact for another round. Up to three
      // 407 answers lead to a new send, so a request goes out at most four times here.
      do {
        sent = SendRequest(body);
      } while (sent && !CheckProxyAuthentication());
    }
    Fire(OnTrace, "After sending request");

    // SendBody reports a redirect it will not follow as a failure with this code. With
    // FollowRedirects the chain continues; without it the next line raises, with the redirect text
    // in the message.
    if (lastErrorCode_ == ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION && FollowRedirects) return FollowRedirect(Method);
    if (!sent) throw Exception(Format("Unable to send request to %s (%s)", {Host, GetLastInternetErrorText()}));

    Fire(OnTrace, "Before receiving response");
    // The headers are fetched only if nothing has filled the list since it was cleared above.
    if (ResponseHeaders.GetCount() == 0) ResponseHeaders.SetTextStr(GetRawHeaders());
    Fire(OnTrace, "Headers: " + ResponseHeaders.GetTextStr());
    // A final answer ends the chain, so the next request may again follow MaxRedirects redirects.
    RedirectCount = 0;
    std::string result = GetResponse();
    Fire(OnTrace, "After receiving response");
    return result;
  });
}

bool TXMLHTTP::SendRequest(std::string body) { return SendBody(std::move(body), nullptr, 0); }

// An empty result means a direct connection. The choice rests on what Connect stored in the
// handle, not on the current proxy fields, and InternetHandle must be open.
std::string TXMLHTTP::ProxyFor(const std::string& host) const {
  if (InternetHandle->AccessType != INTERNET_OPEN_TYPE_PROXY) return {};
  if (ProxyBypassed(InternetHandle->ProxyBypass, host)) return {};
  return ProxyUrlFor(InternetHandle->ProxyName, Scheme.empty() ? "http" : Scheme);
}

// Sends a body held in memory or, for streamed uploads, one supplied by source. True means the
// server answered, with whatever status, 404 and 407 included; false means that the last error has
// been set. All three handles must exist.
bool TXMLHTTP::SendBody(std::string body, std::function<std::size_t(char*, std::size_t)> source, std::int64_t size) {
  HttpStream& stream = *InternetHandle->Stream;
  TRequestHandle& request = *RequestHandle;
  HttpStreamRequest r;
  r.Method = request.Method;
  r.Url = RequestUrl();
  r.HttpVersion = request.Version;
  r.Referrer = request.Referrer;
  r.Proxy = ProxyFor(Host);
  r.ProxyUserName = request.ProxyUserName;
  r.ProxyPassword = request.ProxyPassword;
  r.TimeoutMs = InternetHandle->ConnectTimeout;
  r.TotalTimeoutMs = TotalTimeOut;
  // A negative cap would turn into a huge unsigned size in the cast, so it is raised to 0 first.
  r.MaxBodySize = static_cast<std::size_t>(std::max<std::int64_t>(0, MaxResponseSize));
  r.CAFile = CAFile;
  r.Body = std::move(body);
  r.BodySource = std::move(source);
  r.BodySourceSize = size;
  // Url moves along with each redirect and is the base for a relative Location; StartUrl stays at
  // the first address and names the server that owns the credentials.
  request.Url = request.StartUrl = r.Url;
  // Credentials and the Authorization and Cookie lines go only to the server they were given
  // for: the one of the first request of a redirect chain, whoever follows the redirects. Outside
  // a chain the first URL is that server, so only a redirect has URLs to compare.
  std::string home = chainOrigin_;
  // Points the request at one address and decides what goes along. From a start on server a, a hop
  // to b is sent without credentials, Authorization and Cookie; a later hop back to a gets them
  // again, because the lines are copied afresh from request.Headers each time.
  auto address = [&](const std::string& url, bool first) {
    r.Url = request.Url = url;
    bool trusted = first && chainOrigin_.empty();
    if (!trusted) {
      if (home.empty()) home = HttpOrigin(request.StartUrl);
      const std::string origin = HttpOrigin(url);
      // Two empty origins would compare equal, so an empty one does not count as the home server.
      trusted = !origin.empty() && origin == home;
    }
    r.UserName = trusted ? ConnectHandle->UserName : std::string();
    r.Password = trusted ? ConnectHandle->Password : std::string();
    r.Headers = request.Headers;
    if (!trusted) std::erase_if(r.Headers, [](const std::string& line) { return IsCredentialLine(line); });
  };
  address(r.Url, true);
  try {
    // Redirects met at hops 0 to 9 are followed and one at hop 10 is refused, which makes at most
    // eleven requests for one call.
    for (int hops = 0;; ++hops) {
      stream.Open(r);
      const std::string location = stream.HeaderValue("Location");
      // A redirect status without a Location leads nowhere and is handed on as an ordinary answer.
      if (!IsRedirect(stream.StatusCode()) || location.empty()) return true;
      const std::string target = ResolveHttpUrl(r.Url, location);
      // A redirect of a GET within its scheme is followed here; any other needs the caller's consent.
      const bool follows = (r.Method == "GET" || r.Method == "HEAD") && SchemeOf(target) == SchemeOf(r.Url);
      if (!follows || hops >= kPlatformRedirects) {
        // The stream is left at the redirect answer, from which FollowRedirect then reads the
        // Location.
        SetLastError(ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION, {});
        return false;
      }
      address(target, false);
    }
  } catch (const EHttpError& e) {
    // A stream code of 0 means that libcurl reported no failure of its own, so the exception is
    // recorded as an aborted connection.
    SetLastError(stream.LastErrorCode() ? WinInetCode(stream.LastErrorCode(), stream.LastVerifyResult())
                                        : ERROR_INTERNET_CONNECTION_ABORTED,
                 e.Message());
    return false;
  }
}

// Without a request the result is empty and ResponseHeaders is cleared; with a request but no
// answer yet it raises. An unknown level gives an empty string.
std::string TXMLHTTP::QueryInfo(int InfoLevel) {
  if (!RequestHandle) {
    ResponseHeaders.Clear();
    return {};
  }
  const HttpStream& stream = *InternetHandle->Stream;
  if (!stream.IsOpen() || stream.StatusCode() == 0) {
    SetLastError(ERROR_INVALID_PARAMETER, {});
    throw Exception("HttpQueryInfo ERROR_INSUFFICIENT_BUFFER");
  }
  switch (InfoLevel) {
    case HTTP_QUERY_STATUS_CODE: return std::to_string(stream.StatusCode());
    case HTTP_QUERY_LOCATION: return stream.HeaderValue("Location");
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
      std::string text = stream.StatusLine() + "\r\n";
      for (const std::string& line : stream.HeaderLines()) text += line + "\r\n";
      // The extra line break closes the header block with an empty line, as in the HTTP message
      // itself.
      return text + "\r\n";
    }
    default: return {};
  }
}

std::string TXMLHTTP::GetRawHeaders() { return QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF); }

// For the line "Content-Length: 12" the result is " 12": the blank after the colon stays, which is
// why GetResponse trims before converting. The first matching line wins.
std::string TXMLHTTP::HeaderValue(std::string_view Name, std::string_view Headers) {
  // A whole name at the start of a line: "Content-Length:" is not found inside
  // "X-Original-Content-Length:". A name given without its colon must be followed by one.
  const bool withColon = Name.find(':') != std::string_view::npos;
  if (Name.empty()) return {};
  for (std::size_t start = 0; start < Headers.size();) {
    const std::size_t end = Headers.find('\n', start);
    const std::string_view line = Headers.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The min keeps substr within a line shorter than Name, where it would otherwise throw
    // out_of_range.
    std::string_view rest = line.substr(std::min(Name.size(), line.size()));
    const bool named = line.size() >= Name.size() && SameText(line.substr(0, Name.size()), Name);
    if (named && (withColon || (!rest.empty() && rest[0] == ':'))) {
      if (!withColon) rest.remove_prefix(1);
      // Lines are split at LF, so a CR may still end the value and is cut off. Without a CR the
      // whole rest is returned.
      return std::string(rest.substr(0, rest.find('\r')));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// Puts the credentials into the request handle, where the next SendBody picks them up. Any status
// other than 407 ends the loop in DoRequest at once.
bool TXMLHTTP::CheckProxyAuthentication() {
  if (QueryInfo(HTTP_QUERY_STATUS_CODE) != "407") return true;
  // The fourth 407 gives up and returns true, so that answer is read and returned like any other
  // response.
  if (++proxyAuthCount_ > 3) {
    Fire(OnError, "Max authentication retries");
    return true;
  }
  if (!ProxyUserName.empty()) {
    RequestHandle->ProxyUserName = ProxyUserName;
    RequestHandle->ProxyPassword = ProxyPassword;
    return false;
  }
  Fire(OnTrace, "Prompt for proxy authentication");
  // There is no credential dialog here: without a handler the request goes again as it was.
  if (OnProxyAuthenticate) {
    std::string user, password;
    OnProxyAuthenticate(user, password);
    RequestHandle->ProxyUserName = user;
    RequestHandle->ProxyPassword = password;
    // The handler's answer is kept in the fields, so a later 407 uses it without asking again,
    // unless the user name was left empty.
    ProxyUserName = user;
    ProxyPassword = password;
  }
  return false;
}

// Works through DoRequest, which can call back here for the next redirect, so a chain nests one
// level per step. Without a request, or with MaxRedirects used up, the result is an empty body and
// no exception.
std::string TXMLHTTP::FollowRedirect(const std::string& Method) {
  if (!RequestHandle || RedirectCount >= MaxRedirects) return {};
  ++RedirectCount;
  // A relative Location is taken relative to the request that answered with it.
  const std::string target = ResolveHttpUrl(RequestHandle->Url, QueryInfo(HTTP_QUERY_LOCATION));
  // The outermost redirect of a chain names the server its credentials belong to.
  struct ChainGuard {
    std::string& origin;
    bool outermost;
    ~ChainGuard() {
      // Running in a destructor, this also happens when the chain fails; a leftover origin would
      // make the next independent request look like part of this chain.
      if (outermost) origin.clear();
    }
  } guard{chainOrigin_, chainOrigin_.empty()};
  // For a chain from a to b to c only the step leaving a stores an origin; the nested step finds
  // it set and leaves it. It has to be read before DoRequest, which drops the request handle.
  if (guard.outermost) chainOrigin_ = HttpOrigin(RequestHandle->StartUrl);
  return DoRequest(target, Method);
}

// ---- response ------------------------------------------------------------------------------

std::string TXMLHTTP::GetResponse() {
  return ReportingFailures([&]() -> std::string {
    // A cancel left over from an earlier download must not stop this one.
    CancelDownload = false;
    const std::string headers = ResponseHeaders.GetTextStr();
    // A missing, unreadable or negative length counts as 0, which the event and the readers take
    // as unknown.
    const std::int64_t announced = std::max<std::int64_t>(0, StrToInt64Def(Trim(HeaderValue("Content-Length:", headers)), 0));
    const std::string encoding = UpperCase(HeaderValue("Content-Encoding:", headers));
    // A body announced beyond the cap fails before a byte is read.
    if (announced > MaxResponseSize) RaiseTooLarge("TXMLHTTP.GetResponse - Response", MaxResponseSize);
    // The event carries 32 bits: an announced 3000000000 is passed as 2147483647, while ReadPlain
    // gets the full number.
    const auto contentLength = static_cast<std::int32_t>(std::min<std::int64_t>(announced, INT32_MAX));
    if (OnDownloadStart) OnDownloadStart(this, contentLength);
    // The response's own header decides, not GzipDownload, so a compressed body is also unpacked
    // when the client did not ask for one.
    std::string body = encoding.find("GZIP") != std::string::npos ? ReadGzip() : ReadPlain(announced);
    if (OnDownloadComplete) OnDownloadComplete(this);
    return body;
  });
}

// Reads at most count bytes for both ReadPlain and the gzip callback; an empty block is the end of
// the body. Both finish with a block before they ask for the next.
std::string_view TXMLHTTP::ReadBody(std::size_t count) {
  HttpStream& stream = *InternetHandle->Stream;
  std::string_view block;
  try {
    block = stream.Read(count);
  } catch (const EHttpError& e) {
    // The exchange counts the body against MaxResponseSize.
    if (stream.BodyTooLarge()) RaiseTooLarge("TXMLHTTP.GetResponse - Response", MaxResponseSize);
    SetLastError(WinInetCode(stream.LastErrorCode()), e.Message());
    throw Exception(Format("Error %d (%s) reading URL %s", {lastErrorCode_, GetLastInternetErrorText(), RequestHandle->Url}));
  }
  return block;
}

std::string TXMLHTTP::ReadPlain(std::int64_t contentLength) {
  // A setting outside the range is corrected, not refused: 0 reads single bytes, 100000 reads
  // 16384.
  const std::size_t chunk = static_cast<std::size_t>(std::clamp<std::int32_t>(ReadChunkSize, 1, 16384));
  // At most 1 MiB is reserved up front, so a large announced length alone does not claim that much
  // memory.
  std::string body;
  // The announced length is only a hint: the buffer grows with what arrives.
  body.reserve(static_cast<std::size_t>(std::min<std::int64_t>(contentLength, 1 << 20)));
  for (;;) {
    // Each block is read where it arrived, then kept; no copy in between.
    const std::string_view block = ReadBody(chunk);
    const std::size_t n = block.size();
    if (n == 0) break;
    // The flag is looked at after each block that arrives; what was read so far is discarded with
    // the exception.
    if (CancelDownload) throw Exception("TXMLHTTP.GetResponse - Download cancelled");
    bool handled = false;
    if (OnReceiveData) OnReceiveData(this, block.data(), static_cast<std::int32_t>(n), handled);
    if (!handled) body.append(block);
    const std::int64_t position = static_cast<std::int64_t>(body.size());
    // The total is never below the position: without an announced length both numbers are equal
    // and grow together.
    if (OnDownloadProgress) OnDownloadProgress(this, position, std::max<std::int64_t>(contentLength, position));
  }
  return body;
}

// GZRead pulls compressed bytes through InternetCallBack, which calls ReadBody on this client.
// MaxResponseSize thus limits the compressed bytes and MaxDecompressedSize the result.
std::string TXMLHTTP::ReadGzip() {
  TInternetCallbackRecord record;
  record.ChunkSize = std::clamp<std::int32_t>(ReadChunkSize, 1, 16384);
  record.Client = this;
  TGZState* state = GZOpenStream(&record, &TXMLHTTP::InternetCallBack, "r", 0);
  if (!state) {
    // An error caught in the callback says more than the general message below, so it goes first.
    if (record.Error) std::rethrow_exception(record.Error);
    throw Exception("TXMLHTTP.GetResponse.ProcessGunzipDownload - Cannot open gzip");
  }
  std::string body;
  std::int64_t inflated = 0;
  char buffer[4096];
  try {
    for (;;) {
      const int n = GZRead(&record, &TXMLHTTP::InternetCallBack, state, sizeof buffer, buffer);
      // Checked before n, because the framing can only pass on a number for a failed read; the
      // kept exception still has its type and text.
      if (record.Error) std::rethrow_exception(record.Error);
      if (CancelDownload) throw Exception("TXMLHTTP.GetResponse - Download cancelled");
      if (n <= 0) break;
      inflated += n;
      // A small gzip body can grow about a thousandfold. The count includes blocks that a handler
      // took, which the size of body would miss, and the check comes before the block is handed
      // on.
      if (inflated > MaxDecompressedSize)
        RaiseTooLarge("TXMLHTTP.GetResponse.ProcessGunzipDownload - Decompressed response", MaxDecompressedSize);
      bool handled = false;
      if (OnReceiveData) OnReceiveData(this, buffer, n, handled);
      if (!handled) body.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (...) {
    // An exception, also one from an event handler, would otherwise leave the gzip state open.
    GZClose(&record, &TXMLHTTP::InternetCallBack, state);
    throw;
  }
  if (GZClose(&record, &TXMLHTTP::InternetCallBack, state) < 0)
    throw Exception("TXMLHTTP.GetResponse.ProcessGunzipDownload - gzCloseCallBack");
  return body;
}

// Serves both directions: writes collect in record->Memory, reads come from the client's
// connection. A read returns the byte count, 0 at the end and -1 on failure, and once an error is
// kept, later reads fail without touching the connection.
int TXMLHTTP::InternetCallBack(bool Write, void* Context, void* Buffer, int Count) {
  auto* record = static_cast<TInternetCallbackRecord*>(Context);
  if (!record) return 0;
  if (Write) {
    record->Memory.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
    return Count;
  }
  // Reading: a failure (of the connection, or the cap) is kept and raised once the framing has returned.
  if (record->Error || !record->Client || Count <= 0) return record->Error ? -1 : 0;
  try {
    // Bounded by both the chunk size and the space in Buffer, so that the copy below fits.
    const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(record->ChunkSize), static_cast<std::size_t>(Count));
    const std::string_view block = record->Client->ReadBody(want);
    std::memcpy(Buffer, block.data(), block.size());
    return static_cast<int>(block.size());
  } catch (...) {
    // The exception is stored so that it does not unwind through the gzip code; ReadGzip raises it
    // again.
    record->Error = std::current_exception();
    return -1;
  }
}

std::string TXMLHTTP::ProcessGzipUpload(std::string_view Data) {
  TInternetCallbackRecord record;
  // One allocation usually suffices, since compressed data is seldom larger than its source.
  record.Memory.reserve(Data.size());
  TGZState* state = GZOpenStream(&record, &TXMLHTTP::InternetCallBack, "w3 ", 0);
  if (!state) throw Exception("TXMLHTTP.DoRequest.ProcessGzipUpload - Cannot open gzip");
  if (GZWrite(&record, &TXMLHTTP::InternetCallBack, state, static_cast<int>(Data.size()), Data.data()) < 0) {
    GZClose(&record, &TXMLHTTP::InternetCallBack, state);
    throw Exception("TXMLHTTP.DoRequest.ProcessGzipUpload - gzwriteCallBack");
  }
  // The output counts as complete only after a successful close, because a gzip member ends with a
  // checksum and length that follow all the data.
  if (GZClose(&record, &TXMLHTTP::InternetCallBack, state) < 0)
    throw Exception("TXMLHTTP.DoRequest.ProcessGzipUpload - gzcloseCallBack");
  // A member of a local object is not moved implicitly on return; without std::move the compressed
  // data would be copied.
  return std::move(record.Memory);
}

// ---- one-shot routines ---------------------------------------------------------------------

void CallHTTP(const std::string& Method, const std::string& URL, const std::string& UserName,
              const std::string& Password, const std::string& FormFields, const std::string& RequestHeaders,
              std::string& Result) {
  // Result is assigned only after a request has succeeded; on a failure or another method it keeps
  // its old content.
  try {
    TXMLHTTP client;
    client.RequestHeaders.SetTextStr(RequestHeaders);
    // Credentials in the URL take precedence over these, because CrackURL overwrites the fields
    // when the request starts.
    client.UserName = UserName;
    client.Password = Password;
    client.FormFields.SetTextStr(FormFields);
    // The comparison is exact, so "post" in lower case sends nothing and raises nothing.
    if (Method == "POST") {
      Result = client.Post(URL);
    } else if (Method == "GET") {
      Result = client.Get(URL);
    }
  } catch (const std::exception& e) {
    // Whatever standard exception arrives leaves as a plain Exception, so callers can tell causes
    // apart only by the text.
    throw Exception(Format("Cannot invoke http action (URL=%s) %s", {MaskUrlCredentials(URL), std::string(e.what())}));
  }
}

void HTTPGet(const std::string& URL, std::string& Result) { CallHTTP("GET", URL, "", "", "", "", Result); }

}  // namespace voxa
