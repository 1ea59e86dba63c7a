// TXMLHTTP's proxy choice: the process-wide proxy settings, DetectProxy, proxy scripts
// (ResolvePACFile), the bypass list and the host-resolution services given to scripts.
#include "net/XMLHTTPProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/TextUtils.h"
#include "net/AutoProxyScript.h"
#include "net/detail/XMLHTTPHandles.h"
#include "platform/http/UrlEncoding.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

// A function-local static is built on first use, so other static initialisers may already call the
// settings functions. The lock covers Settings() only and is not held while a script is fetched or
// run.
std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

TInternetProxySettings& Settings() {
  static TInternetProxySettings settings;
  return settings;
}

// Runs of separators give no empty items: "a;, b" becomes "a" and "b", and a blank text gives an
// empty list. The bypass list and the proxy text are both split here, so a change to the
// separators affects both.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text) {
    if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// The script at a configured address: a file URL is read from disk, anything else fetched.
std::string FetchScript(const std::string& url) {
  if (url.rfind("file://", 0) != 0) {
    // A fresh client with no proxy settings, so that the fetch goes direct and detects nothing.
    TXMLHTTP client;
    std::string script;
    try {
      script = client.Get(url);
    } catch (const std::exception& e) {
      throw Exception(Format("Cannot invoke http action (URL=%s) %s", {MaskUrlCredentials(url), std::string(e.what())}));
    }
    // An error page is not a script.
    const std::string status = client.ResponseHeaders.GetCount() > 0 ? client.ResponseHeaders.Get(0) : std::string();
    // In "HTTP/1.1 200 OK" index 9 is the first digit of the status code. The length test comes
    // first, so that a missing or short status line is refused and not read past its end.
    if (status.size() < 10 || status[9] != '2')
      throw Exception(Format("Cannot invoke http action (URL=%s) %s", {MaskUrlCredentials(url), status}));
    return script;
  }
  std::ifstream file(url.substr(7), std::ios::binary);
  if (!file) throw Exception("Cannot open proxy script " + url);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A script's answer reduced to the proxy text of the internet handle. Its first choice decides:
// "PROXY h:p" gives "H:P", "SOCKS h:p" (or SOCKS4, SOCKS5) the list entry "SOCKS=H:P" so that
// it is used as a SOCKS proxy, anything else (DIRECT) gives "". The later choices stay.
std::string ProxyTextOfAnswer(const std::string& answer) {
  const std::string text = UpperCase(Trim(answer));
  const std::size_t end = text.find(';');
  const std::string first = Trim(text.substr(0, end));
  const std::string rest = end == std::string::npos ? std::string() : text.substr(end);
  const std::size_t blank = first.find_first_of(" \t");
  // A word without an address, such as DIRECT, and an empty answer both end here, even when a
  // later choice names a proxy.
  if (blank == std::string::npos) return {};
  const std::string keyword = first.substr(0, blank);
  const std::string address = Trim(first.substr(blank + 1));
  if (keyword == "PROXY") return address + rest;
  if (keyword == "SOCKS" || keyword == "SOCKS4" || keyword == "SOCKS5") return keyword + "=" + address + rest;
  return {};
}

}  // namespace

TInternetProxySettings GetInternetProxySettings() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  return Settings();
}

void SetInternetProxySettings(const TInternetProxySettings& NewSettings) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  Settings() = NewSettings;
}

bool ProxyBypassed(const std::string& bypassList, const std::string& host) {
  for (const std::string& entry : SplitList(bypassList)) {
    if (SameText(entry, "<local>")) {
      if (host.find('.') == std::string::npos) return true;
      continue;
    }
    if (WildcardMatch(host, entry)) return true;
  }
  return false;
}

std::string ProxyUrlFor(const std::string& proxyText, const std::string& scheme) {
  std::string generic;
  for (const std::string& entry : SplitList(proxyText)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      // A script's list names its choices in order; the first one is taken.
      if (SameText(entry, "DIRECT")) return generic;
      if (generic.empty()) generic = entry;
      break;
    }
    // Lower-cased because ProxyTextOfAnswer yields kinds such as "SOCKS5"; scheme is compared as
    // given, so callers pass it in lower case.
    const std::string kind = LowerCase(entry.substr(0, equals));
    const std::string address = entry.substr(equals + 1);
    if (kind == scheme) return address.find("://") == std::string::npos ? "http://" + address : address;
    if (generic.empty() && (kind == "socks" || kind == "socks4")) generic = "socks4://" + address;
    if (generic.empty() && kind == "socks5") generic = "socks5://" + address;
  }
  if (generic.empty()) return {};
  return generic.find("://") == std::string::npos ? "http://" + generic : generic;
}

// ---- host-resolution services --------------------------------------------------------------

int PACResolveHostName(const char* Host, char* Buffer, unsigned& Size) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (!Host || getaddrinfo(Host, nullptr, &hints, &found) != 0 || !found) return ERROR_PAC_NAME_NOT_RESOLVED;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  const std::size_t length = std::strlen(text);
  if (length + 1 > Size) return ERROR_PAC_INSUFFICIENT_BUFFER;
  std::memcpy(Buffer, text, length + 1);
  Size = static_cast<unsigned>(length);
  return 0;
}

bool PACIsResolvable(const char* Host) {
  // The text is thrown away. A dotted IPv4 address fits in 16 bytes, so the buffer cannot be the
  // reason for a false result.
  char buffer[256];
  unsigned size = 255;
  return PACResolveHostName(Host, buffer, size) == 0;
}

int PACGetIPAddress(char* Buffer, unsigned& Size) {
  char name[256] = {};
  if (gethostname(name, 255) != 0) return ERROR_PAC_INTERNAL_ERROR;
  return PACResolveHostName(name, Buffer, Size);
}

bool PACIsInNet(const char* Address, const char* Destination, const char* Mask) {
  in_addr address{}, destination{}, mask{};
  if (!Address || !Destination || !Mask) return false;
  if (inet_pton(AF_INET, Address, &address) != 1 || inet_pton(AF_INET, Destination, &destination) != 1) return false;
  if (inet_pton(AF_INET, Mask, &mask) != 1) return false;
  return (address.s_addr & mask.s_addr) == (destination.s_addr & mask.s_addr);
}

// ---- the client's side ---------------------------------------------------------------------

bool TXMLHTTP::DetectProxy(const std::string& URL, std::string& DetectedProxy, std::string& DetectedBypass) {
  Fire(OnTrace, "TXMLHTTP.Connect - Detecting Proxy...");
  const TInternetProxySettings settings = GetInternetProxySettings();
  bool result = false;
  // The flags are taken in rising precedence: a fixed proxy below replaces what this script gave,
  // and a configured script replaces it and returns. An empty AutoDetectUrl leaves the results
  // untouched.
  if (settings.Flags & PROXY_TYPE_AUTO_DETECT) {
    Fire(OnInfo, "DetectProxy - PROXY_TYPE_AUTO_DETECT");
    if (!settings.AutoDetectUrl.empty()) {
      DetectedProxy = ResolvePACFile(settings.AutoDetectUrl, URL, Host);
      DetectedBypass = settings.ProxyBypass;
      result = true;
    }
  }
  if (settings.Flags & PROXY_TYPE_AUTO_PROXY_URL) {
    Fire(OnInfo, "DetectProxy - INTERNET_PER_CONN_AUTOCONFIG_URL URL[" + MaskUrlCredentials(settings.AutoConfigUrl) + "]");
    DetectedProxy = ResolvePACFile(settings.AutoConfigUrl, URL, Host);
    DetectedBypass = settings.ProxyBypass;
    return true;
  }
  if (settings.Flags & PROXY_TYPE_PROXY) {
    DetectedProxy = settings.ProxyServer;
    DetectedBypass = settings.ProxyBypass;
    Fire(OnInfo, "DetectProxy - INTERNET_PER_CONN_PROXY_SERVER ProxyName[" + MaskUrlCredentials(DetectedProxy) + "] ProxyBypass[" +
                     DetectedBypass + "]");
    result = true;
  }
  // False means that no setting applied and the two results are as the caller passed them. True
  // with an empty DetectedProxy can come from a script that answered DIRECT.
  return result;
}

std::string TXMLHTTP::ResolvePACFile(const std::string& PACURL, const std::string& URL, const std::string& HostName) {
  return ReportingFailures([&]() -> std::string {
    Fire(OnTrace, "TXMLHTTP.ResolvePACFile PACURL[" + MaskUrlCredentials(PACURL) + "] URL[" + URL + "] Host[" +
                      HostName + "]");
    const std::string script = FetchScript(PACURL);
    Fire(OnTrace, "TXMLHTTP.ResolvePACFile PacContent: " + std::to_string(script.size()) + " bytes");
    const TInternetProxySettings settings = GetInternetProxySettings();
    const TAutoProxyHelperFunctions helpers{&PACIsResolvable, &PACGetIPAddress, &PACResolveHostName, &PACIsInNet};
    std::string result, error;
    {
      // Held from initialising to de-initialising, so that two clients' scripts cannot mix. The
      // download is done before it, so a slow server does not keep other clients waiting for the
      // lock.
      std::lock_guard<std::mutex> guard(AutoProxyScriptLock());
      if (!InternetInitializeAutoProxyDll(script, helpers, settings.ScriptTimeoutMs, settings.ScriptMaxBytes, error))
        throw Exception("InternetInitializeAutoProxyDll - " + error);
      // From here the script is loaded, so the failure path must unload it as well; a failed
      // initialisation above has no such step.
      if (!InternetGetProxyInfo(URL, HostName, result, error)) {
        InternetDeInitializeAutoProxyDll();
        throw Exception("InternetGetProxyInfo - " + error);
      }
      InternetDeInitializeAutoProxyDll();
    }
    Fire(OnTrace, "TXMLHTTP.ResolvePACFile Result[" + result + "]");
    return ProxyTextOfAnswer(result);
  });
}

}  // namespace voxa
