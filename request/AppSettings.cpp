// The process-wide settings and application-wide contexts.
#include "request/AppSettings.h"

#include <mutex>

#include "foundation/XMLHashMap.h"

namespace voxa {

namespace {

// One replaceable reference, read and replaced from any thread.
class ContextSlot {
 public:
  Ref<IXMLContext2> Load() {
    std::lock_guard guard(lock_);
    return ref_;
  }
  void Store(Ref<IXMLContext2> value) {
    std::lock_guard guard(lock_);
    ref_ = std::move(value);
  }

 private:
  std::mutex lock_;
  Ref<IXMLContext2> ref_;
};

ContextSlot initParams;
ContextSlot globalParams;

}  // namespace

Ref<IXMLContext2> NewInitParams(const std::string& ApplicationDir) {
  Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
  settings->SetValue(kRootDirSetting, ApplicationDir);
  settings->SetValue(kDownloadDirSetting, ApplicationDir);
  return settings;
}

Ref<IXMLContext2> InitParams() { return initParams.Load(); }
void SetInitParams(Ref<IXMLContext2> Value) { initParams.Store(std::move(Value)); }
Ref<IXMLContext2> GlobalParams() { return globalParams.Load(); }
void SetGlobalParams(Ref<IXMLContext2> Value) { globalParams.Store(std::move(Value)); }

}  // namespace voxa
