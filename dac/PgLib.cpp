// The libpq binding: the references filled from the library's exported names, and libpq's
// error messages.
#include "dac/PgLib.h"

#include "dac/detail/ClientLibrary.h"

namespace voxa {

namespace {

// Starts with null references, so a VOXA_PQ call made before a load raises instead of jumping
// through a null pointer.
TPostgreSQLClient client;
TClientLibrary library;

std::string WithoutLineBreak(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

const TPostgreSQLClient& PostgreSQLClient() noexcept { return client; }

void LoadPostgreSQLLibraryFile(const std::string& FileName) {
  library.Load(FileName, [](void* handle) {
// PgFunctions.inc also declares the members of TPostgreSQLClient, so a function added there gets
// both its reference and its lookup.
#define VOXA_PQ_FUNCTION(name) TClientLibrary::Lookup(handle, client.name, #name);
#include "dac/PgFunctions.inc"
#undef VOXA_PQ_FUNCTION
  });
}

void LoadPostgreSQLLibrary() { LoadPostgreSQLLibraryFile(PostgreSQLLibraryName); }

void UnloadPostgreSQLLibrary() {
  // Emptying the references makes a later VOXA_PQ call raise rather than run code of a freed
  // library.
  library.Unload([] { client = TPostgreSQLClient{}; });
}

bool PostgreSQLLibraryLoaded() { return library.Loaded(); }

void RaiseMissingPostgreSQLFunction(const char* name) { library.RaiseMissing(name, PostgreSQLLibraryName); }

std::string ConnectionErrorMessage(const PGconn* conn) {
  return conn ? WithoutLineBreak(VOXA_PQ(PQerrorMessage)(conn)) : std::string("No connection");
}

std::string ResultErrorMessage(const PGconn* conn, const PGresult* res) {
  // A call that gives a null result has no message of its own, so the connection's message is
  // used, or "No connection" without one.
  return res ? WithoutLineBreak(VOXA_PQ(PQresultErrorMessage)(res)) : ConnectionErrorMessage(conn);
}

}  // namespace voxa
