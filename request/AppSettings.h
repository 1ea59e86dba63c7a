// The application's settings (InitParams) and its application-wide values (GlobalParams): the
// two process-wide contexts that requests read (a request gets InitParams with SetParams, its
// context GlobalParams as last parent). The application object will own them; until it exists
// HostSetup creates them, and whoever owns them later replaces the references here.
#pragma once

#include <string>

#include "interfaces/IXMLContext.h"

namespace voxa {

/// Settings key: the application's folder; relative targets of MoveFileTo lie below it, and no
/// target outside it is accepted.
inline constexpr const char* kRootDirSetting = "VOXA_RootDir";
/// Settings key: SendFile streams only files inside this folder; unset, it streams none.
inline constexpr const char* kDownloadDirSetting = "VOXA_DownloadDir";

/// A settings context with the safe defaults: the application's folder as VOXA_RootDir and
/// VOXA_DownloadDir; every other setting absent (gzip, debugger, profiler off; no supervisor).
Ref<IXMLContext2> NewInitParams(const std::string& ApplicationDir);

/// The process-wide settings context; null until set.
Ref<IXMLContext2> InitParams();
void SetInitParams(Ref<IXMLContext2> Value);
/// The process-wide application-wide values; null until set.
Ref<IXMLContext2> GlobalParams();
void SetGlobalParams(Ref<IXMLContext2> Value);

}  // namespace voxa
