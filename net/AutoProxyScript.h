// The evaluator of proxy auto-configuration scripts (the stand-in for the platform's auto-proxy
// library): one process-wide script, loaded, queried and released as the library's three entry
// points did, run by Duktape in a heap of its own with a time and memory limit. The script sees
// the standard helper functions and reaches the host only through the four resolution services
// it is given; it has no file, network or process access.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace voxa {

/// The host-resolution services a script may call.
struct TAutoProxyHelperFunctions {
  bool (*IsResolvable)(const char* Host);
  int (*GetIPAddress)(char* Buffer, unsigned& Size);
  int (*ResolveHostName)(const char* Host, char* Buffer, unsigned& Size);
  bool (*IsInNet)(const char* Address, const char* Destination, const char* Mask);
};

/// Loads Script with the helpers; False with ErrorText when it does not compile or run.
bool InternetInitializeAutoProxyDll(const std::string& Script, const TAutoProxyHelperFunctions& Helpers,
                                    long TimeoutMs, std::size_t MaxBytes, std::string& ErrorText);
/// Calls the script's FindProxyForURL(URL, Host); False with ErrorText when it fails.
bool InternetGetProxyInfo(const std::string& URL, const std::string& Host, std::string& Proxy, std::string& ErrorText);
/// Releases the loaded script.
void InternetDeInitializeAutoProxyDll();
/// The lock a caller holds from loading a script to releasing it, so that evaluations never overlap.
std::mutex& AutoProxyScriptLock();

}  // namespace voxa
