// The MySQL client library binding: MariaDB's Connector/C, opened at run time on first use and
// reached through one function reference per client function, so that a process that never
// creates a MySQL driver database runs without the library. It stands in for the original's
// "mysql" unit, which did the same with libmysql.dll. Types and record layouts come from the
// client's own header, which matches the library that Debian ships beside it.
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

/// The file name of the client library ("libmariadb.so.3" until changed; a host or test may point
/// it elsewhere before the first load).
std::string& MySQLLibraryName();

/// Loads the client library and fills the function references once per process; a failed load
/// raises "Error loading library <name> " and the loader's message, and the next call tries again.
void LoadMySQLLibrary();

/// Frees the library when loaded (called by the host at shut-down).
void UnloadMySQLLibrary();

/// True once the library is loaded.
bool MySQLLibraryLoaded() noexcept;

/// Raises "MySQL client function <name> is not available" for a reference the library left empty.
[[noreturn]] void RaiseMissingMySQLFunction(const char* name);

/// The reference `name` of the client, checked: a call through a missing one raises.
#define VOXA_MYSQL(name) \
  (::voxa::MySQLClient().name ? ::voxa::MySQLClient().name : (::voxa::RaiseMissingMySQLFunction(#name), nullptr))

}  // namespace voxa
