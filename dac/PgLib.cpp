// The libpq binding: one process-wide table of function references, filled under a lock by the
// first load and emptied by the unload. Each wrapper calls through its reference.
#include "dac/PgLib.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/Exception.h"

namespace voxa {

namespace {

#define VOXA_PQ_FUNCTIONS(X)                                                                        \
  X(PQconnectdb) X(PQconndefaults) X(PQconninfoFree) X(PQfinish) X(PQstatus) X(PQparameterStatus) X(PQerrorMessage) \
  X(PQexec) X(PQexecParams) X(PQprepare) X(PQexecPrepared) X(PQresultStatus) X(PQresultErrorMessage) \
  X(PQntuples) X(PQnfields) X(PQfname) X(PQftype) X(PQgetvalue) X(PQgetlength) X(PQgetisnull) X(PQclear)

struct Library {
  void* handle = nullptr;
  std::string fileName;
#define VOXA_PQ_FIELD(name) decltype(&voxa::name) name = nullptr;
  VOXA_PQ_FUNCTIONS(VOXA_PQ_FIELD)
#undef VOXA_PQ_FIELD
};

// Loads and unloads take the lock; calls read the table without it. A thread reaches a call only
// after its own load call (every driver database makes one), which took the lock after the load.
std::mutex libraryLock;
Library library;

template <class F>
F Require(F function, const char* name) {
  if (!function) throw Exception(std::string("The function ") + name + " is not available in " +
                                 (library.fileName.empty() ? PostgreSQLLibraryName : library.fileName));
  return function;
}

}  // namespace

void LoadPostgreSQLLibraryFile(const std::string& FileName) {
  std::lock_guard<std::mutex> lock(libraryLock);
  if (library.handle) return;
  void* handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    throw Exception("Error loading library " + FileName + " " + (reason ? reason : ""));
  }
  library.handle = handle;
  library.fileName = FileName;
  // A name the library does not export leaves its reference empty; the call reports it.
#define VOXA_PQ_LOOKUP(name) library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));
  VOXA_PQ_FUNCTIONS(VOXA_PQ_LOOKUP)
#undef VOXA_PQ_LOOKUP
}

void LoadPostgreSQLLibrary() { LoadPostgreSQLLibraryFile(PostgreSQLLibraryName); }

void UnloadPostgreSQLLibrary() {
  std::lock_guard<std::mutex> lock(libraryLock);
  if (!library.handle) return;
  dlclose(library.handle);
  library = Library();
}

bool PostgreSQLLibraryLoaded() {
  std::lock_guard<std::mutex> lock(libraryLock);
  return library.handle != nullptr;
}

PGconn* PQconnectdb(const char* conninfo) { return Require(library.PQconnectdb, "PQconnectdb")(conninfo); }
PQconninfoOption* PQconndefaults() { return Require(library.PQconndefaults, "PQconndefaults")(); }
void PQconninfoFree(PQconninfoOption* connOptions) { Require(library.PQconninfoFree, "PQconninfoFree")(connOptions); }
void PQfinish(PGconn* conn) { Require(library.PQfinish, "PQfinish")(conn); }
int PQstatus(const PGconn* conn) { return Require(library.PQstatus, "PQstatus")(conn); }
const char* PQparameterStatus(const PGconn* conn, const char* paramName) {
  return Require(library.PQparameterStatus, "PQparameterStatus")(conn, paramName);
}
char* PQerrorMessage(const PGconn* conn) { return Require(library.PQerrorMessage, "PQerrorMessage")(conn); }
PGresult* PQexec(PGconn* conn, const char* query) { return Require(library.PQexec, "PQexec")(conn, query); }
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat) {
  return Require(library.PQexecParams, "PQexecParams")(conn, command, nParams, paramTypes, paramValues, paramLengths,
                                                       paramFormats, resultFormat);
}
PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
  return Require(library.PQprepare, "PQprepare")(conn, stmtName, query, nParams, paramTypes);
}
PGresult* PQexecPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                         const int* paramLengths, const int* paramFormats, int resultFormat) {
  return Require(library.PQexecPrepared, "PQexecPrepared")(conn, stmtName, nParams, paramValues, paramLengths,
                                                           paramFormats, resultFormat);
}
int PQresultStatus(const PGresult* res) { return Require(library.PQresultStatus, "PQresultStatus")(res); }
char* PQresultErrorMessage(const PGresult* res) {
  return Require(library.PQresultErrorMessage, "PQresultErrorMessage")(res);
}
int PQntuples(const PGresult* res) { return Require(library.PQntuples, "PQntuples")(res); }
int PQnfields(const PGresult* res) { return Require(library.PQnfields, "PQnfields")(res); }
char* PQfname(const PGresult* res, int field_num) { return Require(library.PQfname, "PQfname")(res, field_num); }
Oid PQftype(const PGresult* res, int field_num) { return Require(library.PQftype, "PQftype")(res, field_num); }
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  return Require(library.PQgetvalue, "PQgetvalue")(res, tup_num, field_num);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  return Require(library.PQgetlength, "PQgetlength")(res, tup_num, field_num);
}
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  return Require(library.PQgetisnull, "PQgetisnull")(res, tup_num, field_num);
}
void PQclear(PGresult* res) { Require(library.PQclear, "PQclear")(res); }

namespace {

std::string WithoutLineBreak(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string ConnectionErrorMessage(const PGconn* conn) {
  return conn ? WithoutLineBreak(PQerrorMessage(conn)) : std::string("No connection");
}

std::string ResultErrorMessage(const PGconn* conn, const PGresult* res) {
  return res ? WithoutLineBreak(PQresultErrorMessage(res)) : ConnectionErrorMessage(conn);
}

}  // namespace voxa
