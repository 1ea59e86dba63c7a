// The settings of the HTTP host: where it listens, the script name of its URLs, its threads, the
// bounds on what a client can make it hold (header and body size, connections, time-outs) and the
// certificate for HTTPS. They are read from the application's settings (server values) with the
// defaults below; the program's command line may override the address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "interfaces/IXMLContext.h"

namespace voxa {

struct THostSettings {
  /// The address and port to listen on (VOXA_ListenAddress, VOXA_ListenPort); port 0 picks a free one.
  std::string Address = "127.0.0.1";
  std::uint16_t Port = 8080;
  /// The first part of every URL: "/<ScriptName>/<Action>" (VOXA_ScriptName).
  std::string ScriptName = "voxa";
  /// The action of a URL without one (VOXA_DefaultAction).
  std::string DefaultAction = "Default";
  /// Threads that read and write connections (VOXA_HostThreads).
  unsigned IOThreads = 4;
  /// Threads that run requests, each one request at a time (VOXA_HostWorkers).
  unsigned Workers = 16;
  /// The largest request line plus header block, in bytes (VOXA_MaxHeaderSize): 431 beyond it.
  std::size_t MaxHeaderSize = 16 * 1024;
  /// The largest request body, in bytes (VOXA_MaxBodySize): 413 beyond it.
  std::int64_t MaxBodySize = 32 * 1024 * 1024;
  /// The most fields and files one form may hold (VOXA_MaxFormFields): 413 beyond it, since a
  /// body of short fields would otherwise cost many times its size.
  unsigned MaxFormFields = 10000;
  /// Connections held at once (VOXA_MaxConnections); further ones are refused.
  unsigned MaxConnections = 16384;
  /// Milliseconds a client has to send its headers, and again its body (VOXA_RequestTimeout): 408.
  unsigned RequestTimeoutMs = 30000;
  /// Seconds a connection may stay idle between requests, or stall a response (VOXA_KeepAliveTimeout).
  unsigned KeepAliveTimeoutSeconds = 60;
  /// Milliseconds a stop waits for the requests in flight (VOXA_DrainTimeout).
  unsigned DrainTimeoutMs = 30000;
  /// PEM certificate chain and key for HTTPS (VOXA_CertificateFile, VOXA_CertificateKeyFile);
  /// plain HTTP when the certificate is empty.
  std::string CertificateFile;
  std::string CertificateKeyFile;
  /// The folder under which each request's uploaded files are written (VOXA_UploadTempDir);
  /// the system's temporary folder when empty.
  std::string UploadTempDir;
};

/// The host settings found in Settings (server values only); a value that is not a number in
/// range raises an Exception naming the setting.
THostSettings ReadHostSettings(const Ref<IXMLContext2>& Settings);

/// Sets Address and Port from "ADDR:PORT" (an IPv6 address in brackets); raises on a bad text.
void SetListenAddress(THostSettings& Settings, const std::string& AddressAndPort);

}  // namespace voxa
