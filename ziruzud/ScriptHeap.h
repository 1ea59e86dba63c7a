// TScriptHeap: one Duktape heap that runs the JScript/JavaScript code of one script host. It
// holds named modules (each its own global scope), the framework objects shared with every
// module (reachable by name, their members also as bare globals) and the limits of every run.
// Framework objects cross as IDispatch: scripts read and write their properties and call their
// methods by name, ignoring case, and values convert between Variant and script values.
// Thread safety: every call locks the heap, so it is never used by two threads at once; a
// framework method called from a script may enter the same heap again on its own thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// The bounds of a heap: run time of one entry into it and the memory it may hold.
struct TScriptLimits {
  /// Milliseconds one call into the heap may run (nested calls share the outer call's time).
  long TimeoutMs = 10000;
  /// Bytes the heap may hold.
  std::size_t MaxBytes = std::size_t{64} << 20;
};

class TScriptHeap {
 public:
  explicit TScriptHeap(const TScriptLimits& Limits);
  ~TScriptHeap();
  TScriptHeap(const TScriptHeap&) = delete;
  TScriptHeap& operator=(const TScriptHeap&) = delete;

  /// True when the heap holds the module (names ignore case).
  bool HasModule(const std::string& Name) const;
  /// Creates an empty module that sees the shared objects.
  void AddModule(const std::string& Name);
  /// Compiles Code into the module and runs its top level, during which the shared objects are
  /// reached by name only (the file's declarations take any name). A compile or run error raises
  /// EOleException with the engine's description and the line ("(line N)").
  void AddCode(const std::string& Module, const std::string& Code, const std::string& FileName);
  /// Shares Object with every module under Name; its members are also visible as globals
  /// (the first shared object that has a name answers it; a module's own globals come first).
  void AddObject(const std::string& Name, const Ref<IDispatch>& Object);
  /// Calls the module's global function Procedure with Params; its result is discarded. An
  /// unknown module raises "Can't find ScriptModule."; a script error raises EOleException.
  void Run(const std::string& Module, const std::string& Procedure, const DispatchArgs& Params);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxa
