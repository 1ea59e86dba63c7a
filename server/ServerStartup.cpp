// Starting and stopping the application server.
#include "server/ServerStartup.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "dac/DacDrivers.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/Stats.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/SysUtils.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "server/ConfigurationFiles.h"
#include "server/XMLApplication.h"
#include "server/XMLCollectionPool.h"
#include "server/XMLRequestQueue.h"
#include "server/web/HttpHost.h"
#include "server/web/WebDispatch.h"
#include "ziruzud/InstructionRegistry.h"

namespace voxa {

namespace {

constexpr int kDefaultPoolSize = 4;

// The main file's InitParams entries become settings (server values).
void ReadSettings(TXMLApplication& Application) {
  if (!Application.ServerConfig) return;
  for (Ref<IXMLCursor> param = Application.ServerConfig->Select("InitParams/Param"); !param->GetEOF(); param->Next()) {
    const std::string name = param->GetValue("Name");
    if (name.empty()) throw Exception("Missing Name of an InitParams Param in the main configuration file");
    Application.InitParams->SetValue(name, param->GetValue("Value"));
  }
}

// The number of collections a Pool section asks for.
int PoolSize(const Ref<IXMLCursor>& Pool) {
  const std::string text = Pool ? Pool->GetValue("Size") : std::string();
  if (text.empty()) return kDefaultPoolSize;
  std::int64_t size = 0;
  if (!TryStrToInt64(text, size) || size < 1 || size > 1000)
    throw Exception("Invalid Size of the pool " + Pool->GetValue("Name") + ": " + text);
  return static_cast<int>(size);
}

// The pools of the Pool sections in their order, each with its first collections; without
// sections, one pool "User".
void CreatePools(TXMLApplication& Application) {
  std::vector<std::pair<std::string, int>> pools;
  if (Application.ServerConfig)
    for (Ref<IXMLCursor> pool = Application.ServerConfig->Select("Pool"); !pool->GetEOF(); pool->Next()) {
      const std::string name = pool->GetValue("Name");
      if (name.empty()) throw Exception("Missing Name of a Pool in the main configuration file");
      pools.emplace_back(name, PoolSize(pool->Select(".")));
    }
  if (pools.empty()) pools.emplace_back("User", kDefaultPoolSize);
  for (const auto& [name, size] : pools) {
    Application.AddPool(std::make_shared<TXMLCollectionPool>(name));
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    request->SetParams(Application.InitParams);
    for (int i = 0; i < size; ++i) Application.AddNewXMLCollection(request, name);
  }
}

// The persistent queue of the asynchronous worker, below VOXA_AsyncQueueDir.
std::shared_ptr<TXMLRequestQueue> AsyncQueue(TXMLApplication& Application) {
  std::string dir = Application.InitParams->GetServerValue("VOXA_AsyncQueueDir");
  if (dir.empty()) dir = "Async";
  dir = ExpandPath(dir, Application.RootDir);
  std::filesystem::create_directories(dir);
  return std::make_shared<TXMLRequestQueue>(dir, PathCombine(dir, "Queue.lst", false));
}

}  // namespace

void DispatchAsyncRequest(TXMLApplication& Application, const Ref<IXMLRequest>& Request) {
  Application.ResolveAction(Request);
  DispatchOnActionPools(Application, Request);
}

TServer::TServer(const std::string& ConfigDir, const std::string& Listen) {
  HostSetup();
  const std::string dir = std::filesystem::absolute(ConfigDir).lexically_normal().string();
  application_ = MakeRef<TXMLApplication>(dir);
  SetXMLApplication(application_);
  try {
    Start(Listen);
  } catch (const std::exception&) {
    Stop();
    throw;
  }
}

void TServer::Start(const std::string& Listen) {
  TXMLApplication& app = *application_;
  try {
    LoadConfigurationFiles(app, app.RootDir, kServerProgramName);
    ReadSettings(app);
    app.Generator = CreateGenerator(app.InitParams, app.RootDir);
    app.ReadMessagesAndProfilesSettings();
    app.ReadSecuritySettings();
    settings_ = ReadHostSettings(app.InitParams);
    if (!Listen.empty()) SetListenAddress(settings_, Listen);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TServer.Start - Configuration");
  }
  // Stylesheets may read the files of the application's folder.
  SetXslReadFolders({app.RootDir});
  // Collections keep their compiled stylesheets (a changed file is compiled again) unless told not to.
  app.CacheXSL = app.InitParams->GetServerValue("VOXA_CacheXSL") != "0";
  // The database drivers, before the first collection connects its data sources.
  RegisterDacDrivers();
  RegisterZIRUzudInstructions();
  // The built-in module classes register here, in their order, once the modules exist.
  if (AffinityDivisor.load() < 1) AffinityDivisor = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  CreatePools(app);
  app.StartAsyncThread(AsyncQueue(app), [&app](const Ref<IXMLRequest>& Request) { DispatchAsyncRequest(app, Request); });
  host_ = std::make_unique<THttpHost>(&app, settings_, WebDispatch(app));
  host_->Start();
}

TServer::~TServer() { Stop(); }

void TServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (host_) host_->Stop();
  application_->StopAsyncThread();
  application_->FreePools();
  host_.reset();
  SetXMLApplication(nullptr);
}

std::uint16_t TServer::Port() const { return host_ ? host_->Port() : 0; }

}  // namespace voxa
