// TServer: the application server started from its configuration folder, as `voxa-server` runs
// it and in-process tests build it. Start-up, in order: the host's process-wide objects (trace
// logger, registries), the application object rooted at the folder and made current, the
// configuration files and the settings of the main file, the database drivers, the engine's
// instructions and the module classes, the pools with their first collections, the persistent
// asynchronous queue and its worker, then the HTTP host with the web entry point. Shut-down runs
// the other way: the host drains its requests, the worker runs what is queued, the pools and the
// application go.
//
// Settings come from the main file's InitParams section, one Param (Name, Value) each. The pools
// are the main file's Pool sections (none: one pool "User"), each with Size collections
// (default 4). The asynchronous queue lives in the folder VOXA_AsyncQueueDir (default "Async"),
// relative to the configuration folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/IXMLRequest.h"
#include "server/web/HostSettings.h"

namespace voxa {

class THttpHost;
class TXMLApplication;

/// The name of the program whose main configuration file the start-up looks for first.
inline constexpr const char* kServerProgramName = "voxa-server";

class TServer {
 public:
  /// Starts the server of the configuration folder ConfigDir (its main file as the program's);
  /// Listen ("ADDR:PORT", empty: the settings' address) overrides where the host listens.
  /// Raises when a part cannot start; what started by then is stopped again.
  TServer(const std::string& ConfigDir, const std::string& Listen = "");
  ~TServer();
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  /// Shut-down in the reverse order of the start-up; later calls do nothing.
  void Stop();
  TXMLApplication& Application() const noexcept { return *application_; }
  const THostSettings& HostSettings() const noexcept { return settings_; }
  /// The port the host listens on.
  std::uint16_t Port() const;

 private:
  void Start(const std::string& Listen);

  Ref<TXMLApplication> application_;
  THostSettings settings_;
  std::unique_ptr<THttpHost> host_;
  bool stopped_ = false;
};

/// Runs an asynchronous request: resolves its action (ResolveAction), then runs it on the pools
/// of its actions (DispatchOnActionPools). Raises when it fails.
void DispatchAsyncRequest(TXMLApplication& Application, const Ref<IXMLRequest>& Request);

}  // namespace voxa
