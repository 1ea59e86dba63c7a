// The libpq binding of the PostgreSQL driver: libpq.so.5 is loaded at run time on first use
// (never linked), and each client function the driver calls is looked up by its exported name.
// The functions below carry libpq's own names and signatures; calling one that the loaded
// library does not export raises an exception naming it.
#pragma once

#include <memory>
#include <string>

namespace voxa {

/// libpq's connection and result handles (opaque).
struct PGconn;
struct PGresult;

/// libpq's type number of a server type.
using Oid = unsigned int;

/// One connection option that libpq knows (its PQconninfoOption).
struct PQconninfoOption {
  char* keyword;
  char* envvar;
  char* compiled;
  char* val;
  char* label;
  char* dispchar;
  int dispsize;
};

/// The library constants the driver relies on.
constexpr int CONNECTION_OK = 0;
constexpr int PGRES_COMMAND_OK = 1;
constexpr int PGRES_TUPLES_OK = 2;
constexpr int PQ_FORMAT_TEXT = 0;
constexpr int PQ_FORMAT_BINARY = 1;

/// The shared object the binding loads.
inline constexpr const char* PostgreSQLLibraryName = "libpq.so.5";

/// Loads libpq and looks its functions up; nothing when already loaded. Raises
/// "Error loading library libpq.so.5 " and the loader's message when the library cannot be loaded.
void LoadPostgreSQLLibrary();
/// Loads the library file FileName in place of libpq.so.5 (the same rules; for tests of the binding).
void LoadPostgreSQLLibraryFile(const std::string& FileName);
/// Frees the library when it is loaded; its function references become empty.
void UnloadPostgreSQLLibrary();
/// True while a library is loaded.
bool PostgreSQLLibraryLoaded();

PGconn* PQconnectdb(const char* conninfo);
PQconninfoOption* PQconndefaults();
void PQconninfoFree(PQconninfoOption* connOptions);
void PQfinish(PGconn* conn);
int PQstatus(const PGconn* conn);
const char* PQparameterStatus(const PGconn* conn, const char* paramName);
char* PQerrorMessage(const PGconn* conn);
PGresult* PQexec(PGconn* conn, const char* query);
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat);
PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes);
PGresult* PQexecPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                         const int* paramLengths, const int* paramFormats, int resultFormat);
int PQresultStatus(const PGresult* res);
char* PQresultErrorMessage(const PGresult* res);
int PQntuples(const PGresult* res);
int PQnfields(const PGresult* res);
char* PQfname(const PGresult* res, int field_num);
Oid PQftype(const PGresult* res, int field_num);
char* PQgetvalue(const PGresult* res, int tup_num, int field_num);
int PQgetlength(const PGresult* res, int tup_num, int field_num);
int PQgetisnull(const PGresult* res, int tup_num, int field_num);
void PQclear(PGresult* res);

/// Releases a result with PQclear.
struct PgResultDeleter {
  void operator()(PGresult* res) const { PQclear(res); }
};
/// A result that is released in every case.
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

/// libpq's error message of a result (of the connection when there is no result), without the
/// line break that ends it.
std::string ResultErrorMessage(const PGconn* conn, const PGresult* res);
/// libpq's error message of a connection, without the line break that ends it.
std::string ConnectionErrorMessage(const PGconn* conn);

}  // namespace voxa
