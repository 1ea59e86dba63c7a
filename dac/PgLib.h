// The libpq binding of the PostgreSQL driver: libpq.so.5 is opened at run time on first use
// (never linked) and reached through one function reference per client function (VOXA_PQ), so
// that a process that never creates a PostgreSQL driver database runs without the library.
// Types and constants come from libpq's own header.
#pragma once

#include <postgresql/libpq-fe.h>

#include <memory>
#include <string>

namespace voxa {

/// The client functions the PostgreSQL driver calls; each stays empty when the library lacks it.
struct TPostgreSQLClient {
#define VOXA_PQ_FUNCTION(name) decltype(&::name) name = nullptr;
#include "dac/PgFunctions.inc"
#undef VOXA_PQ_FUNCTION
};

/// The process-wide function references, filled by LoadPostgreSQLLibrary.
const TPostgreSQLClient& PostgreSQLClient() noexcept;

/// The result formats of PQexecParams and PQexecPrepared.
constexpr int PQ_FORMAT_TEXT = 0;
constexpr int PQ_FORMAT_BINARY = 1;

/// The client library the binding loads.
inline constexpr const char* PostgreSQLLibraryName = "libpq.so.5";

/// Loads libpq and fills the function references once per process; nothing when already loaded.
/// A failed load raises "Error loading library libpq.so.5 " and the loader's message, and the
/// next call tries again.
void LoadPostgreSQLLibrary();
/// Loads the library file FileName in place of libpq.so.5 (the same rules; for tests of the binding).
void LoadPostgreSQLLibraryFile(const std::string& FileName);
/// Frees the library when loaded; the references become empty.
void UnloadPostgreSQLLibrary();
/// True while a library is loaded.
bool PostgreSQLLibraryLoaded();

/// Raises "The function <name> is not available in <library>" for a reference left empty.
[[noreturn]] void RaiseMissingPostgreSQLFunction(const char* name);

/// The reference `name` of libpq, checked: a call through a missing one raises.
#define VOXA_PQ(name)                                                                   \
  (::voxa::PostgreSQLClient().name ? ::voxa::PostgreSQLClient().name                    \
                                   : (::voxa::RaiseMissingPostgreSQLFunction(#name), nullptr))

/// Releases a result with PQclear.
struct PgResultDeleter {
  void operator()(PGresult* res) const { VOXA_PQ(PQclear)(res); }
};
/// A result that is released in every case.
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

/// libpq's error message of a result (of the connection when there is no result), without the
/// line break that ends it.
std::string ResultErrorMessage(const PGconn* conn, const PGresult* res);
/// libpq's error message of a connection, without the line break that ends it.
std::string ConnectionErrorMessage(const PGconn* conn);

}  // namespace voxa
