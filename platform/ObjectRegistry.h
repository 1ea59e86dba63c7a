// The process-wide registry of objects created by name ("programmatic identifiers"),
// in place of COM's class registration and CreateOleObject. Registrations are explicit
// calls made at start-up; names are compared ignoring case.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Dispatch.h"

namespace voxa {

class ObjectRegistry {
 public:
  using Factory = std::function<Ref<IDispatch>()>;

  /// The one registry of the process.
  static ObjectRegistry& Instance();

  /// Registers (or replaces) the factory of `progId`.
  void Register(std::string progId, Factory factory);
  bool IsRegistered(std::string_view progId) const;
  /// Creates an object; EOleException "Invalid class string" when the name is unknown.
  Ref<IDispatch> Create(std::string_view progId) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Factory, MemberNameLess> factories_;
};

/// CreateOleObject: the object registered under `progId`.
inline Ref<IDispatch> CreateOleObject(std::string_view progId) { return ObjectRegistry::Instance().Create(progId); }

}  // namespace voxa
