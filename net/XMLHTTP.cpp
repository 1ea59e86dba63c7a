// TXMLHTTP's request sequence, response reading, redirects, proxy authentication and gzip,
// and the one-shot routines CallHTTP and HTTPGet.
#include "net/XMLHTTP.h"

#include <curl/curl.h>

#include <algorithm>

#include "foundation/GZip.h"
#include "net/XMLHTTPHandles.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

// The error code and text that a failure of libcurl stands for.
int WinInetCode(int curlCode) {
  switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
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
    case ERROR_HTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
    case ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION: return "The redirection requires user confirmation";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small";
    default: return "Error " + std::to_string(code);
  }
}

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string SchemeOf(const std::string& url) { return LowerCase(url.substr(0, url.find("://"))); }

std::string HostPortOf(const std::string& url) {
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return {};
  const std::size_t end = url.find_first_of("/?#", start + 3);
  std::string authority = url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
  const std::size_t at = authority.rfind('@');
  return LowerCase(at == std::string::npos ? authority : authority.substr(at + 1));
}

// A header line that would break into two (CR or LF inside) is refused.
bool IsSafeHeaderLine(std::string_view line) { return line.find_first_of("\r\n") == std::string_view::npos; }

// Redirects the layer below follows by itself in one request, as WinInet did for GET.
constexpr int kPlatformRedirects = 10;

}  // namespace

TXMLHTTP::TXMLHTTP() = default;

TXMLHTTP::~TXMLHTTP() { Disconnect(); }

std::string TXMLHTTP::Get(const std::string& URL) { return DoRequest(URL, "GET"); }

std::string TXMLHTTP::Post(const std::string& URL) { return DoRequest(URL, "POST"); }

void TXMLHTTP::SetLastError(int code, std::string text) {
  lastErrorCode_ = code;
  lastErrorText_ = std::move(text);
}

std::string TXMLHTTP::GetLastInternetErrorText() {
  if (lastErrorCode_ == 0) return {};
  std::string text = SystemMessage(lastErrorCode_);
  if (!lastErrorText_.empty()) text += ": " + lastErrorText_;
  return text;
}

void TXMLHTTP::RaiseLastInternetError(const std::string& Label) {
  const std::string text = GetLastInternetErrorText();
  if (text.empty()) return;
  Fire(OnError, Label + " " + text);
  throw Exception(Label + "\r\n" + text);
}

int TXMLHTTP::AccessType() const { return InternetHandle ? InternetHandle->AccessType : 0; }

std::string TXMLHTTP::OpenedProxyName() const { return InternetHandle ? InternetHandle->ProxyName : std::string(); }

bool TXMLHTTP::Disconnect() {
  RequestHandle.reset();
  ConnectHandle.reset();
  InternetHandle.reset();
  return true;
}

bool TXMLHTTP::CrackURL(std::string& URL) {
  if (URL.find("://") == std::string::npos) return false;
  CURLU* url = curl_url();
  auto part = [&](CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(url, which, &text, flags) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
  };
  const bool parsed = url && curl_url_set(url, CURLUPART_URL, URL.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  if (!parsed) {
    curl_url_cleanup(url);
    SetLastError(ERROR_INTERNET_INVALID_URL, {});
    const std::string text = Format("Error %d (%s) cracking URL %s",
                                    {lastErrorCode_, GetLastInternetErrorText(), URL});
    Fire(OnError, text);
    throw Exception(text);
  }
  const std::string scheme = part(CURLUPART_SCHEME);
  const std::string host = part(CURLUPART_HOST);
  const std::string user = part(CURLUPART_USER, CURLU_URLDECODE);
  const std::string password = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::string path = part(CURLUPART_PATH);
  const std::string query = part(CURLUPART_QUERY);
  const std::string fragment = part(CURLUPART_FRAGMENT);
  curl_url_cleanup(url);

  Port = StrToIntDef(port, Port);
  if (!host.empty()) Host = host;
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

bool TXMLHTTP::Connect(const std::string& URL) {
  if (!InternetHandle) {
    int access = INTERNET_OPEN_TYPE_DIRECT;
    std::string proxy, bypass;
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
    Fire(OnTrace, "AccessType[" + std::to_string(access) + "] ProxyName[" + proxy + "] ProxyBypass[" + bypass + "]");
    auto handle = std::make_unique<TInternetHandle>();
    handle->AccessType = access;
    handle->ProxyName = proxy;
    handle->ProxyBypass = bypass;
    handle->Stream = std::make_unique<HttpStream>();
    InternetHandle = std::move(handle);
  }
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

void TXMLHTTP::AddHeaderOnce(const std::string& line) {
  if (RequestHeaders.IndexOf(line) < 0) RequestHeaders.Add(line);
}

void TXMLHTTP::AddRequestHeaders() {
  for (int i = 0; i < RequestHeaders.GetCount(); ++i) {
    const std::string& line = RequestHeaders.Get(i);
    if (!IsSafeHeaderLine(line)) {
      SetLastError(ERROR_INVALID_PARAMETER, {});
      throw Exception(Format("Error %d (%s) adding post headers", {lastErrorCode_, GetLastInternetErrorText()}));
    }
    if (!Trim(line).empty()) RequestHandle->Headers.push_back(line);
  }
}

std::string TXMLHTTP::DoRequest(std::string URL, const std::string& Method) {
  try {
    RequestHandle.reset();
    CrackURL(URL);
    Connect(URL);
    // Each line is added once: a reused client must not say twice that its body is compressed.
    if (GzipDownload) AddHeaderOnce("Accept-Encoding: gzip");
    const bool streamed = UploadStreams.GetCount() > 0 && StreamUpload;
    if (GzipUpload && Method == "POST" && !streamed) AddHeaderOnce("Content-Encoding: gzip");

    auto request = std::make_unique<TRequestHandle>();
    request->Method = Method;
    request->ObjectPath = URL;
    request->Secure = Scheme == "https";
    request->Version = HTTPVersion;
    request->Referrer = Referrer;
    RequestHandle = std::move(request);

    std::string body = TXMLHTTPUpload::BuildFormBody(*this, Method);
    AddRequestHeaders();
    ResponseHeaders.Clear();
    proxyAuthCount_ = 0;
    SetLastError(0, {});
    Fire(OnTrace, "Before sending request");

    bool sent;
    if (UploadStreams.GetCount() > 0) {
      sent = StreamUpload ? TXMLHTTPUpload::StreamUploadFile(*this) : TXMLHTTPUpload::UploadFiles(*this);
    } else {
      if (GzipUpload) body = ProcessGzipUpload(body);
      do {
        sent = SendRequest(body);
      } while (sent && !CheckProxyAuthentication());
    }
    Fire(OnTrace, "After sending request");

    if (lastErrorCode_ == ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION && FollowRedirects) return FollowRedirect(Method);
    if (!sent) throw Exception(Format("Unable to send request to %s (%s)", {Host, GetLastInternetErrorText()}));

    Fire(OnTrace, "Before receiving response");
    if (ResponseHeaders.GetCount() == 0) ResponseHeaders.SetTextStr(GetRawHeaders());
    Fire(OnTrace, "Headers: " + ResponseHeaders.GetTextStr());
    RedirectCount = 0;
    std::string result = GetResponse();
    Fire(OnTrace, "After receiving response");
    return result;
  } catch (const Exception& e) {
    Fire(OnError, e.Message());
    throw;
  }
}

bool TXMLHTTP::SendRequest(std::string body) { return SendBody(std::move(body), nullptr, 0); }

std::string TXMLHTTP::ProxyFor(const std::string& host) const {
  if (InternetHandle->AccessType != INTERNET_OPEN_TYPE_PROXY) return {};
  if (ProxyBypassed(InternetHandle->ProxyBypass, host)) return {};
  return ProxyUrlFor(InternetHandle->ProxyName, Scheme.empty() ? "http" : Scheme);
}

bool TXMLHTTP::SendBody(std::string body, std::function<std::size_t(char*, std::size_t)> source, std::int64_t size) {
  HttpStream& stream = *InternetHandle->Stream;
  TRequestHandle& request = *RequestHandle;
  HttpStreamRequest r;
  r.Method = request.Method;
  r.Url = RequestUrl();
  r.Headers = request.Headers;
  r.HttpVersion = request.Version;
  r.Referrer = request.Referrer;
  r.Proxy = ProxyFor(Host);
  r.ProxyUserName = request.ProxyUserName;
  r.ProxyPassword = request.ProxyPassword;
  r.UserName = ConnectHandle->UserName;
  r.Password = ConnectHandle->Password;
  r.TimeoutMs = InternetHandle->ConnectTimeout;
  r.Body = std::move(body);
  r.BodySource = std::move(source);
  r.BodySourceSize = size;
  request.Url = r.Url;
  try {
    for (int hops = 0;; ++hops) {
      stream.Open(r);
      const std::string location = stream.HeaderValue("Location");
      if (!IsRedirect(stream.StatusCode()) || location.empty()) return true;
      const std::string target = ResolveHttpUrl(r.Url, location);
      // A redirect of a GET within its scheme is followed here; any other needs the caller's consent.
      const bool follows = (r.Method == "GET" || r.Method == "HEAD") && SchemeOf(target) == SchemeOf(r.Url);
      if (!follows || hops >= kPlatformRedirects) {
        SetLastError(ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION, {});
        return false;
      }
      // Server credentials stay with the server they were given for.
      if (HostPortOf(target) != HostPortOf(r.Url)) r.UserName.clear(), r.Password.clear();
      r.Url = target;
      request.Url = target;
    }
  } catch (const EHttpError& e) {
    SetLastError(stream.LastErrorCode() ? WinInetCode(stream.LastErrorCode()) : ERROR_INTERNET_CONNECTION_ABORTED,
                 e.Message());
    return false;
  }
}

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
      return text + "\r\n";
    }
    default: return {};
  }
}

std::string TXMLHTTP::GetRawHeaders() { return QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF); }

std::string TXMLHTTP::HeaderValue(std::string_view Name, std::string_view Headers) {
  const std::size_t at = Headers.find(Name);
  if (at == std::string_view::npos) return {};
  std::string_view rest = Headers.substr(at + Name.size());
  return std::string(rest.substr(0, rest.find('\r')));
}

bool TXMLHTTP::CheckProxyAuthentication() {
  if (QueryInfo(HTTP_QUERY_STATUS_CODE) != "407") return true;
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
    ProxyUserName = user;
    ProxyPassword = password;
  }
  return false;
}

std::string TXMLHTTP::FollowRedirect(const std::string& Method) {
  if (!RequestHandle || RedirectCount >= MaxRedirects) return {};
  ++RedirectCount;
  // A relative Location is taken relative to the request that answered with it.
  const std::string target = ResolveHttpUrl(RequestHandle->Url, QueryInfo(HTTP_QUERY_LOCATION));
  return DoRequest(target, Method);
}

// ---- response ------------------------------------------------------------------------------

std::string TXMLHTTP::GetResponse() {
  try {
    CancelDownload = false;
    const std::string headers = ResponseHeaders.GetTextStr();
    // Header names are matched whatever their case: servers and HTTP/2 write them in lower case.
    const HttpStream& stream = *InternetHandle->Stream;
    std::string lengthText = HeaderValue("Content-Length:", headers);
    if (lengthText.empty()) lengthText = stream.HeaderValue("Content-Length");
    std::string encoding = UpperCase(HeaderValue("Content-Encoding:", headers));
    if (encoding.empty()) encoding = UpperCase(stream.HeaderValue("Content-Encoding"));
    const std::int32_t contentLength = std::max(0, StrToIntDef(Trim(lengthText), 0));
    if (OnDownloadStart) OnDownloadStart(this, contentLength);
    std::string body = encoding.find("GZIP") != std::string::npos ? ReadGzip() : ReadPlain(contentLength);
    if (OnDownloadComplete) OnDownloadComplete(this);
    return body;
  } catch (const Exception& e) {
    Fire(OnError, e.Message());
    throw;
  }
}

std::string TXMLHTTP::ReadPlain(std::int32_t contentLength) {
  HttpStream& stream = *InternetHandle->Stream;
  const std::size_t chunk = static_cast<std::size_t>(std::clamp<std::int32_t>(ReadChunkSize, 1, 16384));
  std::string body;
  body.reserve(static_cast<std::size_t>(contentLength));
  std::vector<char> buffer(16385);
  for (;;) {
    std::size_t n;
    try {
      n = stream.Read(buffer.data(), std::min(chunk, stream.Available()));
    } catch (const EHttpError& e) {
      SetLastError(WinInetCode(stream.LastErrorCode()), e.Message());
      throw Exception(Format("Error %d (%s) reading URL %s", {lastErrorCode_, GetLastInternetErrorText(), RequestHandle->Url}));
    }
    if (n == 0) break;
    if (CancelDownload) throw Exception("TXMLHTTP.GetResponse - Download cancelled");
    bool handled = false;
    if (OnReceiveData) OnReceiveData(this, buffer.data(), static_cast<std::int32_t>(n), handled);
    if (!handled) body.append(buffer.data(), n);
    const std::int64_t position = static_cast<std::int64_t>(body.size());
    if (OnDownloadProgress) OnDownloadProgress(this, position, std::max<std::int64_t>(contentLength, position));
  }
  return body;
}

std::string TXMLHTTP::ReadGzip() {
  TInternetCallbackRecord record;
  record.ChunkSize = std::clamp<std::int32_t>(ReadChunkSize, 1, 16384);
  record.Client = this;
  TGZState* state = GZOpenStream(&record, &TXMLHTTP::InternetCallBack, "r", 0);
  if (!state) {
    if (record.Error) std::rethrow_exception(record.Error);
    throw Exception("TXMLHTTP.GetResponse.ProcessGunzipDownload - Cannot open gzip");
  }
  std::string body;
  char buffer[4096];
  try {
    for (;;) {
      const int n = GZRead(&record, &TXMLHTTP::InternetCallBack, state, sizeof buffer, buffer);
      if (record.Error) std::rethrow_exception(record.Error);
      if (CancelDownload) throw Exception("TXMLHTTP.GetResponse - Download cancelled");
      if (n <= 0) break;
      bool handled = false;
      if (OnReceiveData) OnReceiveData(this, buffer, n, handled);
      if (!handled) body.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (...) {
    GZClose(&record, &TXMLHTTP::InternetCallBack, state);
    throw;
  }
  if (GZClose(&record, &TXMLHTTP::InternetCallBack, state) < 0)
    throw Exception("TXMLHTTP.GetResponse.ProcessGunzipDownload - gzCloseCallBack");
  return body;
}

int TXMLHTTP::InternetCallBack(bool Write, void* Context, void* Buffer, int Count) {
  auto* record = static_cast<TInternetCallbackRecord*>(Context);
  if (!record) return 0;
  if (Write) {
    record->Memory.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
    return Count;
  }
  // Reading: a failure of the connection is kept and raised once the framing has returned.
  if (record->Error) return -1;
  TXMLHTTP& client = *record->Client;
  HttpStream& stream = *client.InternetHandle->Stream;
  try {
    const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(record->ChunkSize), static_cast<std::size_t>(Count));
    return static_cast<int>(stream.Read(static_cast<char*>(Buffer), std::min(want, stream.Available())));
  } catch (const EHttpError& e) {
    client.SetLastError(WinInetCode(stream.LastErrorCode()), e.Message());
    record->Error = std::make_exception_ptr(Exception(Format(
        "Error %d (%s) reading URL %s", {client.lastErrorCode_, client.GetLastInternetErrorText(), client.RequestHandle->Url})));
    return -1;
  }
}

std::string TXMLHTTP::ProcessGzipUpload(std::string_view Data) {
  TInternetCallbackRecord record;
  record.Memory.reserve(Data.size());
  TGZState* state = GZOpenStream(&record, &TXMLHTTP::InternetCallBack, "w3 ", 0);
  if (!state) throw Exception("TXMLHTTP.DoRequest.ProcessGzipUpload - Cannot open gzip");
  if (GZWrite(&record, &TXMLHTTP::InternetCallBack, state, static_cast<int>(Data.size()), Data.data()) < 0) {
    GZClose(&record, &TXMLHTTP::InternetCallBack, state);
    throw Exception("TXMLHTTP.DoRequest.ProcessGzipUpload - gzwriteCallBack");
  }
  if (GZClose(&record, &TXMLHTTP::InternetCallBack, state) < 0)
    throw Exception("TXMLHTTP.DoRequest.ProcessGzipUpload - gzcloseCallBack");
  return std::move(record.Memory);
}

// ---- one-shot routines ---------------------------------------------------------------------

namespace {

// The URL as it may be shown: a password in it is replaced by asterisks.
std::string UrlForMessage(const std::string& url) {
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return url;
  const std::size_t end = url.find_first_of("/?#", start + 3);
  const std::size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < start) return url;
  const std::size_t colon = url.find(':', start + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "*****" + url.substr(at);
}

}  // namespace

void CallHTTP(const std::string& Method, const std::string& URL, const std::string& UserName,
              const std::string& Password, const std::string& FormFields, const std::string& RequestHeaders,
              std::string& Result) {
  try {
    TXMLHTTP client;
    client.RequestHeaders.SetTextStr(RequestHeaders);
    client.UserName = UserName;
    client.Password = Password;
    client.FormFields.SetTextStr(FormFields);
    if (Method == "POST") {
      Result = client.Post(URL);
    } else if (Method == "GET") {
      Result = client.Get(URL);
    }
  } catch (const std::exception& e) {
    throw Exception(Format("Cannot invoke http action (URL=%s) %s", {UrlForMessage(URL), std::string(e.what())}));
  }
}

void HTTPGet(const std::string& URL, std::string& Result) { CallHTTP("GET", URL, "", "", "", "", Result); }

}  // namespace voxa
