// Internal to TXMLHTTP: what its three handles hold (the stand-ins for WinInet's internet,
// connection and request handles), the gzip callback record and the upload routines, shared
// by XMLHTTP.cpp, XMLHTTPUpload.cpp and XMLHTTPProxy.cpp.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "net/XMLHTTP.h"
#include "net/XMLHTTPProxy.h"
#include "platform/http/HttpStream.h"

namespace voxa {

/// The internet handle: the proxy choice made when it was opened, and the connection layer.
struct TXMLHTTP::TInternetHandle {
  int AccessType = INTERNET_OPEN_TYPE_DIRECT;
  std::string ProxyName;
  std::string ProxyBypass;
  std::int32_t ConnectRetries = 3;
  std::int32_t ConnectTimeout = 300000;
  std::unique_ptr<HttpStream> Stream;
};

/// The connection: server and credentials.
struct TXMLHTTP::TConnectHandle {
  std::string Host;
  std::int32_t Port = 80;
  std::string UserName;
  std::string Password;
};

/// The request: method, object path, the header lines added and the proxy credentials set.
struct TXMLHTTP::TRequestHandle {
  std::string Method;
  std::string ObjectPath;
  bool Secure = false;
  std::string Version;
  std::string Referrer;
  std::vector<std::string> Headers;
  std::string ProxyUserName;
  std::string ProxyPassword;
  /// The absolute URL last requested.
  std::string Url;
  /// The absolute URL of its first exchange (before any redirect the layer below followed).
  std::string StartUrl;
};

/// The text of an allocation failure (Delphi's EOutOfMemory), raised as the system's exception.
constexpr const char* kOutOfMemory = "Out of memory";

/// Context of TXMLHTTP::InternetCallBack: reads from the client's response or writes to Memory.
struct TInternetCallbackRecord {
  std::int32_t ChunkSize = 8192;
  TXMLHTTP* Client = nullptr;
  std::string Memory;
  std::exception_ptr Error;
};

/// The request bodies of TXMLHTTP: form body, multipart upload and single-stream upload.
struct TXMLHTTPUpload {
  /// The form body for Method ("" for GET or no fields); may set the form's Content-Type line.
  static std::string BuildFormBody(TXMLHTTP& Client, const std::string& Method);
  /// Sends FormFields and every UploadStreams item as one multipart/form-data body.
  static bool UploadFiles(TXMLHTTP& Client);
  /// Sends the first upload stream as the raw body, the fields in the "VOXAFields" header.
  static bool StreamUploadFile(TXMLHTTP& Client);
};

}  // namespace voxa
