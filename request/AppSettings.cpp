// The settings context with its safe defaults.
#include "request/AppSettings.h"

#include "foundation/XMLHashMap.h"

namespace voxa {

Ref<IXMLContext2> NewInitParams(const std::string& ApplicationDir) {
  Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
  settings->SetValue(kRootDirSetting, ApplicationDir);
  settings->SetValue(kDownloadDirSetting, ApplicationDir);
  return settings;
}

}  // namespace voxa
