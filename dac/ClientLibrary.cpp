// TClientLibrary: opening, filling and closing a client library.
#include "dac/detail/ClientLibrary.h"

#include <dlfcn.h>

#include "platform/Exception.h"

namespace voxa {

// Opens a shared library once and lets the caller's Fill resolve its functions; Unload runs Empty
// before closing it. The handle is recorded only after Fill returns. Both callbacks run under the
// non-recursive lock, so they must not call Load, Unload or Loaded on the same object.
void TClientLibrary::Load(const std::string& FileName, const std::function<void(void* Handle)>& Fill) {
  std::lock_guard<std::mutex> lock(lock_);
  if (handle_) return;
  void* handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    throw Exception("Error loading library " + FileName + " " + (reason ? reason : ""));
  }
  Fill(handle);
  handle_ = handle;
  fileName_ = FileName;
}

void TClientLibrary::Unload(const std::function<void()>& Empty) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!handle_) return;
  Empty();  // no reference may point into the closed library
  dlclose(handle_);
  handle_ = nullptr;
  fileName_.clear();
}

bool TClientLibrary::Loaded() const {
  std::lock_guard<std::mutex> lock(lock_);
  return handle_ != nullptr;
}

// The file name is still empty while Fill runs, so a function found missing there is reported with
// the default name.
void TClientLibrary::RaiseMissing(const char* Function, const std::string& DefaultFileName) const {
  throw Exception(std::string("The function ") + Function + " is not available in " +
                  (fileName_.empty() ? DefaultFileName : fileName_));
}

void* TClientLibrary::LookupSymbol(void* Handle, const char* Function) { return dlsym(Handle, Function); }

}  // namespace voxa
