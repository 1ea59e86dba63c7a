// The scanner's settings that stand for the Windows paths and host of the original: the
// projects root ("c:\projects"), the fallback root ("p:") and the fallback report host.
#pragma once

#include <string>

namespace voxa {

struct TScannerSettings {
  /// Stands for "c:\projects": root of the default paths ($LUMO_PROJECTS_ROOT, else $HOME/projects).
  std::string ProjectsRoot;
  /// Stands for "p:": replaces ProjectsRoot at activation when the spool folder is missing
  /// ($LUMO_FALLBACK_ROOT, else /mnt/p).
  std::string FallbackRoot;
  /// Host of the fallback report server ($LUMO_REPORT_HOST, else "localhost").
  std::string ReportHost;

  /// The settings from the environment, with their defaults.
  static TScannerSettings FromEnvironment();
  /// Folder of the kept answers of the web application: ProjectsRoot + "/lumo".
  std::string DataDir() const { return ProjectsRoot + "/lumo"; }
};

}  // namespace voxa
