// The MySQL client library binding: MariaDB's Connector/C, opened at run time on first use and
// reached through one function reference per client function (VOXA_MYSQL), so that a process
// that never creates a MySQL driver database runs without the library. Types and record layouts
// come from the client's own header, which matches the library that Debian ships beside it.
#pragma once

#include <mariadb/mysql.h>

#include <string>

namespace voxa {

/// The client functions the MySQL driver calls; each stays empty when the library lacks it.
struct TMySQLClient {
#define VOXA_MYSQL_FUNCTION(name) decltype(&::name) name = nullptr;
#include "dac/MySqlFunctions.inc"
#undef VOXA_MYSQL_FUNCTION
};

/// The process-wide function references, filled by LoadMySQLLibrary.
const TMySQLClient& MySQLClient() noexcept;

/// The client library the binding loads.
inline constexpr const char* MySQLLibraryName = "libmariadb.so.3";

/// Loads the client library and fills the function references once per process; nothing when
/// already loaded. A failed load raises "Error loading library libmariadb.so.3 " and the
/// loader's message, and the next call tries again.
void LoadMySQLLibrary();
/// Loads the library file FileName in place of libmariadb.so.3 (the same rules; for tests of the binding).
void LoadMySQLLibraryFile(const std::string& FileName);
/// Frees the library when loaded (called by the host at shut-down); the references become empty.
void UnloadMySQLLibrary();
/// True while a library is loaded.
bool MySQLLibraryLoaded();

/// Raises "The function <name> is not available in <library>" for a reference left empty.
[[noreturn]] void RaiseMissingMySQLFunction(const char* name);

/// The reference `name` of the client, checked: a call through a missing one raises.
#define VOXA_MYSQL(name) \
  (::voxa::MySQLClient().name ? ::voxa::MySQLClient().name : (::voxa::RaiseMissingMySQLFunction(#name), nullptr))

}  // namespace voxa
