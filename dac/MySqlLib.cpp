// The MySQL client binding: one guarded load per process, then a lookup of every reference by
// its exported name. A name the library lacks leaves its reference empty without failing the load.
#include "dac/MySqlLib.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/Exception.h"

namespace voxa {

namespace {

TMySQLClient client;
void* handle = nullptr;
// Two threads creating their first MySQL databases at once must load the library once.
std::mutex loadLock;

template <class F>
void Lookup(void* library, F& reference, const char* name) {
  reference = reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

const TMySQLClient& MySQLClient() noexcept { return client; }

std::string& MySQLLibraryName() {
  static std::string name = "libmariadb.so.3";
  return name;
}

void LoadMySQLLibrary() {
  std::lock_guard<std::mutex> lock(loadLock);
  if (handle) return;
  void* library = dlopen(MySQLLibraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    throw Exception("Error loading library " + MySQLLibraryName() + " " + (reason ? reason : ""));
  }
#define VOXA_MYSQL_FUNCTION(name) Lookup(library, client.name, #name);
#include "dac/MySqlFunctions.inc"
#undef VOXA_MYSQL_FUNCTION
  handle = library;
}

void UnloadMySQLLibrary() {
  std::lock_guard<std::mutex> lock(loadLock);
  if (!handle) return;
  if (client.mysql_server_end) client.mysql_server_end();
  dlclose(handle);
  handle = nullptr;
  client = TMySQLClient{};  // no reference may point into the unloaded library
}

bool MySQLLibraryLoaded() noexcept {
  std::lock_guard<std::mutex> lock(loadLock);
  return handle != nullptr;
}

void RaiseMissingMySQLFunction(const char* name) {
  throw Exception(std::string("MySQL client function ") + name + " is not available");
}

}  // namespace voxa
