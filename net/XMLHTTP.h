// TXMLHTTP: the framework's synchronous HTTP(S) client, shaped after its WinInet original
// (internet, connection and request handles; headers as text; the body read in blocks) and
// built on our libcurl layer (platform/http/HttpStream.h). Also the one-shot routines
// CallHTTP and HTTPGet. Uploads are in XMLHTTPUpload.cpp, proxy choice in XMLHTTPProxy.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/Object.h"
#include "platform/http/HttpHead.h"

namespace voxa {

/// Receives an error, warning, information or trace text.
using TXMLHTTPMessageEvent = std::function<void(TObject* Sender, const std::string& Text)>;
/// The response headers are in; ContentLength is the announced length (0 when none).
using TXMLHTTPDownloadStartEvent = std::function<void(TObject* Sender, std::int32_t ContentLength)>;
/// A block of the body was read; set Handled to keep it out of the result.
using TXMLHTTPReceiveDataEvent =
    std::function<void(TObject* Sender, const void* Buffer, std::int32_t Count, bool& Handled)>;
/// Progress of a download or upload.
using TXMLHTTPProgressEvent = std::function<void(TObject* Sender, std::int64_t Position, std::int64_t Total)>;
/// Asks for proxy credentials.
using TXMLHTTPProxyAuthenticateEvent = std::function<void(std::string& UserName, std::string& Password)>;
/// Plain notification.
using TNotifyEvent = std::function<void(TObject* Sender)>;

/// Access types of the internet handle.
constexpr int INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr int INTERNET_OPEN_TYPE_PROXY = 3;

/// Query levels of QueryInfo.
constexpr int HTTP_QUERY_STATUS_CODE = 19;
constexpr int HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr int HTTP_QUERY_LOCATION = 33;

/// Error codes the client reports (WinInet's numbers).
constexpr int ERROR_INTERNET_TIMEOUT = 12002;
constexpr int ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr int ERROR_INTERNET_INVALID_URL = 12005;
constexpr int ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr int ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr int ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr int ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr int ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr int ERROR_INTERNET_INVALID_CA = 12045;
constexpr int ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr int ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr int ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION = 12168;
constexpr int ERROR_INVALID_PARAMETER = 87;
constexpr int ERROR_INSUFFICIENT_BUFFER = 122;

class HttpStream;

/// The framework's HTTP client: set the fields, call Get or Post, read the body and ResponseHeaders.
class TXMLHTTP : public TObject {
 public:
  TXMLHTTP();
  ~TXMLHTTP() override;
  TXMLHTTP(const TXMLHTTP&) = delete;
  TXMLHTTP& operator=(const TXMLHTTP&) = delete;

  /// Use the fixed proxy ProxyName.
  bool UseProxy = false;
  TNotifyEvent OnDownloadComplete;
  /// Follow a redirect that the platform refuses to follow by itself.
  bool FollowRedirects = false;
  /// Take the proxy from the process-wide proxy settings (XMLHTTPProxy.h).
  bool AutoDetectProxy = false;
  TXMLHTTPDownloadStartEvent OnDownloadStart;
  /// Most bytes taken from the connection per read (1 to 16384).
  std::int32_t ReadChunkSize = 8192;
  /// Content type sent with a form body when not empty.
  std::string FormContentType;
  /// Stops reading the response; may be set from another thread.
  std::atomic<bool> CancelDownload{false};
  /// Form-encode the values of FormFields in a form body.
  bool EncodeFormValues = false;
  /// Extra request flags (kept for callers; the layer below has no use for them).
  std::uint32_t OpenFlags = 0;
  /// Ask for a gzip-compressed response.
  bool GzipDownload = false;
  /// Send the request body gzip-compressed.
  bool GzipUpload = false;
  /// Extra request header lines, one per item; the client never adds to them (the lines it
  /// sets for one request replace the caller's lines of the same name in that request only).
  TWideStrings RequestHeaders;
  /// Server name; set from the URL.
  std::string Host;
  TXMLHTTPReceiveDataEvent OnReceiveData;
  TXMLHTTPProgressEvent OnDownloadProgress;
  TXMLHTTPProxyAuthenticateEvent OnProxyAuthenticate;
  TXMLHTTPMessageEvent OnError;
  /// Declared for callers; the client never fires it.
  TXMLHTTPMessageEvent OnWarning;
  TXMLHTTPMessageEvent OnInfo;
  TXMLHTTPMessageEvent OnTrace;
  TXMLHTTPProgressEvent OnUploadProgress;
  /// Server password; set from the URL when it holds one.
  std::string Password;
  /// Hosts that bypass the fixed proxy.
  TWideStrings ProxyBypass;
  /// The fixed proxy server ("host:port").
  std::string ProxyName;
  /// Proxy credentials for 407 answers; an empty user name means ask.
  std::string ProxyPassword;
  std::string ProxyUserName;
  std::string Referrer;
  /// Server port; set from the URL.
  std::int32_t Port = 80;
  /// name=value form fields: the form body or the multipart fields.
  TWideStrings FormFields;
  /// Files to upload: each item's text is the file name, its object a TStream (not owned).
  TWideStrings UploadStreams;
  /// Redirects followed in the current chain.
  std::int32_t RedirectCount = 0;
  /// Most redirects followed by FollowRedirect in one chain.
  std::int32_t MaxRedirects = 10;
  /// The last response's status line and header lines.
  TWideStrings ResponseHeaders;
  /// Connect retries (kept for callers; the layer below connects once per request).
  std::int32_t ConnectRetries = 3;
  /// URL scheme; set from the URL ("https" selects a secure request).
  std::string Scheme;
  /// Send the first upload stream as the raw body instead of a multipart body.
  bool StreamUpload = false;
  /// Connect time-out in milliseconds; also the longest silence of a connected server.
  std::int32_t TimeOut = 300000;
  /// Longest time of a whole exchange (connection, request and body) in milliseconds; 0: none.
  std::int32_t TotalTimeOut = 300000;
  /// Most bytes of a response body taken from the connection; a longer body fails the request.
  std::int64_t MaxResponseSize = kDefaultMaxBodySize;
  /// Most bytes a compressed body may decompress to; more fails the request.
  std::int64_t MaxDecompressedSize = kDefaultMaxBodySize;
  /// Trusted certificate authorities for https: a PEM file that replaces the system's store;
  /// empty means that store.
  std::string CAFile;
  /// Stops an upload; may be set from another thread.
  std::atomic<bool> CancelUpload{false};
  /// Server user name; set from the URL when it holds one.
  std::string UserName;
  /// "HTTP/1.0" or "HTTP/1.1"; empty lets the platform choose.
  std::string HTTPVersion;

  /// DoRequest(URL, "GET").
  std::string Get(const std::string& URL);
  /// DoRequest(URL, "POST").
  std::string Post(const std::string& URL);
  /// Sends one request and returns the response body.
  std::string DoRequest(std::string URL, const std::string& Method);
  /// Splits an absolute URL into the client's fields; URL becomes the object path. False when relative.
  bool CrackURL(std::string& URL);
  /// Opens the internet handle when needed (choosing the proxy) and the connection.
  bool Connect(const std::string& URL);
  /// Closes the request, connection and internet handles.
  bool Disconnect();
  /// Reads the response body.
  std::string GetResponse();
  /// One item of the response: status code, raw headers or Location.
  std::string QueryInfo(int InfoLevel);
  /// The status line and headers, separated by CR LF.
  std::string GetRawHeaders();
  /// Requests the Location of the last response with the same method.
  std::string FollowRedirect(const std::string& Method);
  /// Handles a 407 answer; True when the request is done, False to send it again.
  bool CheckProxyAuthentication();
  /// The text after Name ("Content-Length:", matched ignoring case as a whole header name at
  /// the start of a line of Headers), up to the next CR; empty when no line has it.
  static std::string HeaderValue(std::string_view Name, std::string_view Headers);
  /// The text of the last failure of the layer below.
  std::string GetLastInternetErrorText();
  /// Raises Label CR LF and the last error text, when there is one.
  void RaiseLastInternetError(const std::string& Label);
  /// Reads the proxy settings; True with ProxyName and ProxyBypass when a proxy applies.
  bool DetectProxy(const std::string& URL, std::string& DetectedProxy, std::string& DetectedBypass);
  /// Evaluates the proxy script at PACURL for URL and Host; the proxy text ("" for DIRECT).
  std::string ResolvePACFile(const std::string& PACURL, const std::string& URL, const std::string& HostName);

  /// Gzip transfer callback handed to the gzip framing (Context is a TInternetCallbackRecord).
  static int InternetCallBack(bool Write, void* Context, void* Buffer, int Count);
  /// Data compressed as one gzip member (level 3).
  std::string ProcessGzipUpload(std::string_view Data);

  /// The last error code of the layer below (0 when none).
  int LastErrorCode() const { return lastErrorCode_; }
  /// Access type and proxy chosen when the internet handle was opened.
  int AccessType() const;
  std::string OpenedProxyName() const;

 private:
  friend struct TXMLHTTPUpload;
  struct TInternetHandle;
  struct TConnectHandle;
  struct TRequestHandle;

  void Fire(const TXMLHTTPMessageEvent& event, const std::string& text) {
    if (event) event(this, text);
  }
  // Runs Body; a failure goes to OnError and is raised again, a lack of memory as "Out of memory".
  std::string ReportingFailures(const std::function<std::string()>& Body);
  void SetLastError(int code, std::string text);
  void AddRequestHeaders();
  void SetRequestHeader(const std::string& line);
  bool SendRequest(std::string body);
  bool SendBody(std::string body, std::function<std::size_t(char*, std::size_t)> source, std::int64_t size);
  std::string RequestUrl() const;
  std::string ProxyFor(const std::string& host) const;
  std::string_view ReadBody(std::size_t count);
  std::string ReadPlain(std::int64_t contentLength);
  std::string ReadGzip();

  std::unique_ptr<TInternetHandle> InternetHandle;
  std::unique_ptr<TConnectHandle> ConnectHandle;
  std::unique_ptr<TRequestHandle> RequestHandle;
  int proxyAuthCount_ = 0;
  int lastErrorCode_ = 0;
  std::string lastErrorText_;
  /// Body bytes taken from the connection for the current response.
  /// While FollowRedirect runs: the origin ("scheme://host:port") of the chain's first request,
  /// the only server that gets the credentials and the Authorization and Cookie lines.
  std::string chainOrigin_;
};

/// Runs one request on a fresh client: "POST" posts, "GET" gets, any other method does nothing.
/// Failures are raised as "Cannot invoke http action (URL=%s) %s".
void CallHTTP(const std::string& Method, const std::string& URL, const std::string& UserName,
              const std::string& Password, const std::string& FormFields, const std::string& RequestHeaders,
              std::string& Result);
/// CallHTTP("GET", URL) with no credentials, fields or headers.
void HTTPGet(const std::string& URL, std::string& Result);

/// Form-encodes Text: kept bytes as they are, blanks as "+", the rest as %XX (upper case).
std::string FormEncode(std::string_view Text);

}  // namespace voxa
