// Proxy selection of TXMLHTTP: the process-wide proxy settings (the stand-in for Windows'
// per-connection internet options, filled by the host from its configuration) and the
// host-resolution services offered to proxy auto-configuration scripts.
#pragma once

#include <cstddef>
#include <string>

namespace voxa {

/// Flags of TInternetProxySettings::Flags.
constexpr unsigned PROXY_TYPE_DIRECT = 1;
constexpr unsigned PROXY_TYPE_PROXY = 2;
constexpr unsigned PROXY_TYPE_AUTO_PROXY_URL = 4;
constexpr unsigned PROXY_TYPE_AUTO_DETECT = 8;

/// Error codes of the host-resolution services.
constexpr int ERROR_PAC_NAME_NOT_RESOLVED = 12007;
constexpr int ERROR_PAC_INSUFFICIENT_BUFFER = 122;
constexpr int ERROR_PAC_INTERNAL_ERROR = 12004;

/// How clients with AutoDetectProxy reach servers. Nothing is ever discovered on the network:
/// the script address of PROXY_TYPE_AUTO_DETECT is AutoDetectUrl, a setting like the others.
struct TInternetProxySettings {
  unsigned Flags = PROXY_TYPE_DIRECT;
  /// Address of the proxy script (http, https or file URL) for PROXY_TYPE_AUTO_PROXY_URL.
  std::string AutoConfigUrl;
  /// Address of the proxy script used for PROXY_TYPE_AUTO_DETECT; empty means none found.
  std::string AutoDetectUrl;
  /// Proxy server for PROXY_TYPE_PROXY ("host:port" or "http=host:port;https=host:port").
  std::string ProxyServer;
  /// Hosts reached directly.
  std::string ProxyBypass;
  /// Longest run of one proxy script call, in milliseconds.
  long ScriptTimeoutMs = 5000;
  /// Most memory a proxy script may use.
  std::size_t ScriptMaxBytes = 16u << 20;
};

/// The settings in force (a copy).
TInternetProxySettings GetInternetProxySettings();
/// Replaces the settings; clients read them when they open their internet handle.
void SetInternetProxySettings(const TInternetProxySettings& NewSettings);

/// True when `host` matches an entry of the bypass list (";", blank or line separated;
/// "*" wildcards; "<local>" for names without a dot).
bool ProxyBypassed(const std::string& bypassList, const std::string& host);
/// The proxy of a proxy text for `scheme`, as libcurl takes it; "" for DIRECT or none.
std::string ProxyUrlFor(const std::string& proxyText, const std::string& scheme);

/// Looks Host up; its first IPv4 address as dotted text into Buffer (Size bytes, with its zero).
/// 0 on success (Size becomes the length), 12007 when unresolved, 122 when it does not fit.
int PACResolveHostName(const char* Host, char* Buffer, unsigned& Size);
/// True when Host resolves.
bool PACIsResolvable(const char* Host);
/// The local host's address, as PACResolveHostName; 12004 when the name is not known.
int PACGetIPAddress(char* Buffer, unsigned& Size);
/// True when Address and Destination are dotted addresses and Address AND Mask equals Destination.
bool PACIsInNet(const char* Address, const char* Destination, const char* Mask);

}  // namespace voxa
