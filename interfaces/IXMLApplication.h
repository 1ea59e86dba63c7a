// IXMLApplication: the application object's script-visible interface (settings and documents;
// an exception leaves each member as EOleException carrying the message), IXMLApplication2, the
// services the engine calls directly (placeholders, hooks, asynchronous execution, data-source
// filters, the identifier generator; raises unchanged), and XMLApplication(), the one
// process-wide way to reach them. The server implements both. Thread safety: every member may be
// called from any request thread; the host sets the application before the first request and
// clears it after the last.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLRequest.h"
#include "platform/Dispatch.h"

namespace voxa {

class TVOXAGenerator;

/// One hook service registered for an event signature.
struct THookItem {
  /// Run later, as a sub-request of the current request.
  bool Async = false;
  /// The value of "VOXA_ContainerName" while the hook runs on documents.
  std::string ContainerName;
  /// The XML service (action) that implements the hook.
  std::string ServiceName;
  /// The hook's name, for call-stack entries.
  std::string HookName;
  /// The value of "VOXA_SkipContainer" while the hook runs on documents.
  std::string SkipContainer;
};
/// The hooks of one signature, in the order they run. Shared, so that a caller keeps running
/// its list while the table is replaced.
using THookList = std::shared_ptr<const std::vector<THookItem>>;

/// The application's settings and documents, as scripts see them.
class IXMLApplication : public virtual IDispatch {
 public:
  /// The aliases document (third source of placeholder values); none when not loaded.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, GetAliases);
  /// The file name of the server program.
  VOXA_SCRIPT_MEMBER(std::string, GetDLLFileName);
  /// The folder against which relative file names are resolved.
  VOXA_SCRIPT_MEMBER(std::string, GetRootDir);
  /// The settings (keys "VOXA_...").
  VOXA_SCRIPT_MEMBER(Ref<IXMLContext>, GetInitParams);
  /// The settings again (the accessor of the error dumps).
  VOXA_SCRIPT_MEMBER(Ref<IXMLContext>, GetInitParams2);
  /// The data-source configuration (root "DataSources").
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, GetConfig);
  /// The application-wide values, last parent of every request context.
  VOXA_SCRIPT_MEMBER(Ref<IXMLContext>, GetGlobalParams);
  /// Flags every collection for re-initialisation; False while flagged only clears the flag.
  VOXA_SCRIPT_MEMBER(void, SetNeedToInitialize, (bool, Value));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

/// The application's services that the engine calls directly.
class IXMLApplication2 : public IXMLApplication {
 public:
  /// Text with each "{$" name "}" replaced by the first non-empty value of Name in Context
  /// (when given), the settings, then the aliases document; values are not expanded again.
  virtual std::string ExpandMacrosIntf(const std::string& Text, const Ref<IXMLContext>& Context) = 0;
  /// The hooks registered for an event signature; none when there are none.
  virtual THookList FindHooks(const std::string& Signature) = 0;
  /// The number of hooks registered for an event signature.
  virtual int GetHookCount(const std::string& Signature) = 0;
  /// Queues Action (with the request it comes from, or none) for the asynchronous worker.
  virtual void ExecuteAsync(const Ref<IXMLRequest>& Request, const std::string& Action) = 0;
  /// The row filter of a database component: a module name, "." and a method name; empty when none.
  virtual std::string GetDataSourceFilter(const std::string& ComponentName) = 0;
  /// The identifier generator the application holds; null when it holds none.
  virtual TVOXAGenerator* GetGenerator() { return nullptr; }
};

inline const DispatchTable& IXMLApplication::ScriptMembers() {
  using A = IXMLApplication;
  static const DispatchTable table = DispatchTable()
      .Method("GetAliases", &A::GetAliases)
      .Method("GetDLLFileName", &A::GetDLLFileName)
      .Method("GetRootDir", &A::GetRootDir)
      .Method("GetInitParams", &A::GetInitParams)
      .Method("GetInitParams2", &A::GetInitParams2)
      .Method("GetConfig", &A::GetConfig)
      .Method("GetGlobalParams", &A::GetGlobalParams)
      .Method("SetNeedToInitialize", &A::SetNeedToInitialize);
  return table;
}

namespace detail {

// The process's application object: owned here, published through an atomic pointer so that
// readers take no lock. Never destroyed, so no request thread meets it half gone at exit.
struct ApplicationSlot {
  std::mutex Lock;
  Ref<IXMLApplication2> Owner;
  std::atomic<IXMLApplication2*> Current{nullptr};
};
inline ApplicationSlot& TheApplicationSlot() {
  static ApplicationSlot* slot = new ApplicationSlot();
  return *slot;
}

}  // namespace detail

/// The process's application object; null while none is set.
inline IXMLApplication2* XMLApplication() noexcept {
  return detail::TheApplicationSlot().Current.load(std::memory_order_acquire);
}

/// Sets (or, with none, clears) the application object; only the host and tests call it, before
/// the first request and after the last. The previous object is released.
inline void SetXMLApplication(Ref<IXMLApplication2> Application) {
  detail::ApplicationSlot& slot = detail::TheApplicationSlot();
  Ref<IXMLApplication2> previous;
  {
    std::lock_guard guard(slot.Lock);
    slot.Current.store(Application.get(), std::memory_order_release);
    previous = std::exchange(slot.Owner, std::move(Application));
  }
}

}  // namespace voxa
