// What the service's sources share: the settings they read, the files a request may choose and
// the timing of a step (defined in ServiceRendering.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace voxa {

/// The application's setting Name (a server value); empty without an application.
std::string ServiceSetting(const std::string& Name);
/// The encoding named in XML declarations: setting VOXA_Encoding, "UTF-8" when unset.
std::string OutputEncoding();
/// True when the service's XSL names an HTML template (".htm", ".html") rather than a stylesheet.
bool IsHTMLTemplate(const std::string& XSL);
/// True when the file Name exists below BaseDir; with Confined (Name built from request values)
/// a name that leads out of BaseDir counts as missing.
bool ServiceFileExists(const std::string& BaseDir, const std::string& Name, bool Confined);
/// A start for the service statistics: the counter now, or 0 while statistics are off.
std::int64_t ServiceStatsStart();

}  // namespace voxa
