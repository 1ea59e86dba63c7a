// The application's settings (InitParams): the keys the request runtime reads and the settings
// context with their safe defaults. The application object owns the settings and hands them to
// each request (SetParams).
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

}  // namespace voxa
