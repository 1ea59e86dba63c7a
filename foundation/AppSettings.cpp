// The process-wide settings and application-wide contexts.
#include "foundation/AppSettings.h"

#include <mutex>

#include "foundation/XMLHashMap.h"

namespace voxa {

namespace {

// Keeps two process-wide contexts behind one mutex; the setters replace the reference, and the
// getters hand out a copy made under the lock, so a concurrent replacement cannot disturb it.
std::mutex lock;
Ref<IXMLContext2> initParams;
Ref<IXMLContext2> globalParams;

}  // namespace

Ref<IXMLContext2> NewInitParams(const std::string& ApplicationDir) {
  Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
  settings->SetValue(kRootDirSetting, ApplicationDir);
  settings->SetValue(kDownloadDirSetting, ApplicationDir);
  return settings;
}

Ref<IXMLContext2> InitParams() {
  std::lock_guard guard(lock);
  // The guard covers only the reference, not later use of the context's contents.
  return initParams;
}

void SetInitParams(Ref<IXMLContext2> Value) {
  std::lock_guard guard(lock);
  initParams = std::move(Value);
}

Ref<IXMLContext2> GlobalParams() {
  std::lock_guard guard(lock);
  return globalParams;
}

void SetGlobalParams(Ref<IXMLContext2> Value) {
  std::lock_guard guard(lock);
  globalParams = std::move(Value);
}

}  // namespace voxa
