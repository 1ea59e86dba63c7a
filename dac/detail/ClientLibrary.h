// TClientLibrary: a database client library opened with dlopen on first use, the one way the
// MySQL and PostgreSQL bindings load theirs. Each binding keeps a table of function references
// that Load fills from the library's exported names (a name it lacks stays empty, and a call
// through it raises RaiseMissing's error). Load, Unload and Loaded take the lock; calls read the
// table without it, since a thread reaches a call only after its own load (every driver database
// makes one), which took the lock after the table was filled.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace voxa {

class TClientLibrary {
 public:
  /// Opens FileName and runs Fill(handle) once, under the lock; nothing when a library is loaded.
  /// A failed open raises "Error loading library <FileName> " and the loader's message; the next
  /// call tries again.
  void Load(const std::string& FileName, const std::function<void(void* Handle)>& Fill);
  /// Runs Empty (which must clear the table) under the lock and closes the library; nothing when
  /// none is loaded.
  void Unload(const std::function<void()>& Empty);
  /// True while a library is loaded.
  bool Loaded() const;
  /// Raises "The function <Function> is not available in <file name>".
  [[noreturn]] void RaiseMissing(const char* Function, const std::string& DefaultFileName) const;

  /// The reference Function of Handle's library, or null.
  template <class F>
  static void Lookup(void* Handle, F& Reference, const char* Function) {
    Reference = reinterpret_cast<F>(LookupSymbol(Handle, Function));
  }

 private:
  static void* LookupSymbol(void* Handle, const char* Function);

  mutable std::mutex lock_;
  void* handle_ = nullptr;
  std::string fileName_;
};

}  // namespace voxa
