// The MySQL client binding: the references filled from the library's exported names.
#include "dac/MySqlLib.h"

#include "dac/detail/ClientLibrary.h"

namespace voxa {

namespace {

TMySQLClient client;
TClientLibrary library;

}  // namespace

const TMySQLClient& MySQLClient() noexcept { return client; }

void LoadMySQLLibraryFile(const std::string& FileName) {
  library.Load(FileName, [](void* handle) {
// Expands the same list that declares the fields of TMySQLClient, so each field is looked up under
// its own name, as mysql_errno by "mysql_errno".
#define VOXA_MYSQL_FUNCTION(name) TClientLibrary::Lookup(handle, client.name, #name);
#include "dac/MySqlFunctions.inc"
#undef VOXA_MYSQL_FUNCTION
  });
}

void LoadMySQLLibrary() { LoadMySQLLibraryFile(MySQLLibraryName); }

void UnloadMySQLLibrary() {
  library.Unload([] {
    // Must run before the references are cleared on the next line.
    if (client.mysql_server_end) client.mysql_server_end();
    // With every reference null again, a later VOXA_MYSQL raises instead of calling into freed
    // code.
    client = TMySQLClient{};
  });
}

bool MySQLLibraryLoaded() { return library.Loaded(); }

void RaiseMissingMySQLFunction(const char* name) { library.RaiseMissing(name, MySQLLibraryName); }

}  // namespace voxa
