// Test helper: an odbcinst.ini and odbc.ini of the test program's own, in a temporary folder that
// ODBCSYSINI, ODBCINSTINI and ODBCINI name to unixODBC's driver manager, so no test reads or
// changes the system's ODBC files. Drivers: "VoxaSQLite" (the SQLite 3 ODBC driver) and
// "VoxaPostgreSQL" (PostgreSQL's Unicode ODBC driver).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace voxa::testing {

/// The folder of the test's odbcinst.ini and odbc.ini, named to the driver manager before the
/// first connection; `dataSources` is the odbc.ini text.
inline const std::filesystem::path& OdbcConfiguration(const std::string& dataSources = {}) {
  static const TempDir dir("odbc-config");
  static const bool written = [] {
    std::ofstream(dir / "odbcinst.ini") << "[VoxaSQLite]\nDriver=" VOXA_ODBC_DRIVER_DIR "/libsqlite3odbc.so\n\n"
                                        << "[VoxaPostgreSQL]\nDriver=" VOXA_ODBC_DRIVER_DIR "/psqlodbcw.so\n";
    std::ofstream(dir / "odbc.ini");
    setenv("ODBCSYSINI", dir.Path().c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    return true;
  }();
  (void)written;
  if (!dataSources.empty()) std::ofstream(dir / "odbc.ini") << dataSources;
  return dir.Path();
}

}  // namespace voxa::testing
