// The scanner's settings from the environment.
#include "scanner/ScannerSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace voxa {

namespace {

// Fills the scanner's settings from three environment variables, each with a default; a variable
// set to an empty text counts as unset.
std::string Environment(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::move(fallback);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // Without a usable HOME the user database names the folder, and /tmp serves when the user has no
  // entry there.
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_dir : "/tmp";
}

}  // namespace

TScannerSettings TScannerSettings::FromEnvironment() {
  TScannerSettings s;
  s.ProjectsRoot = Environment("LUMO_PROJECTS_ROOT", HomeFolder() + "/projects");
  s.FallbackRoot = Environment("LUMO_FALLBACK_ROOT", "/mnt/p");
  s.ReportHost = Environment("LUMO_REPORT_HOST", "localhost");
  return s;
}

}  // namespace voxa
