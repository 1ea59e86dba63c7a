// TScriptEvent: where the script handler of one event is found (language, script module,
// procedure and script file). A plain value, copied freely; used by the engine and the server.
#pragma once

#include <string>

namespace voxa {

/// The script handler of an event; an empty MethodName means the event has none.
struct TScriptEvent {
  std::string Language;
  std::string Module;
  std::string MethodName;
  std::string FileName;

  /// True when a handler is set.
  bool IsSet() const noexcept { return !MethodName.empty(); }
  /// Empties all four fields.
  void Clear() { *this = TScriptEvent(); }
  friend bool operator==(const TScriptEvent&, const TScriptEvent&) = default;
};

}  // namespace voxa
