// TXMLScript: the script host of one language, in which a collection loads its script files and
// runs their procedures. "JScript" and "JavaScript" run in a Duktape heap of the host's own
// (TScriptHeap), bounded in run time and memory by the settings VOXA_ScriptTimeOut and
// VOXA_ScriptMaxMemoryMB; any other language (VBScript) is refused by Reset.
// Thread safety: a host serves its collection's request, one thread at a time; its heap is
// locked on every call in any case.
#pragma once

#include <memory>
#include <string>

#include "foundation/WideStrings.h"
#include "interfaces/IXMLContext.h"
#include "platform/Dispatch.h"
#include "ziruzud/ScriptHeap.h"

namespace voxa {

inline constexpr const char* IID_IXMLScript = "{B9AB65B1-269B-4C3E-9E86-1E9172E93321}";

/// Settings key: milliseconds a script call may run (30000 when not a number, 10000 when absent).
inline constexpr const char* kScriptTimeOutSetting = "VOXA_ScriptTimeOut";
/// Settings key: megabytes a script host's heap may hold (64 when absent or not a positive number).
inline constexpr const char* kScriptMaxMemorySetting = "VOXA_ScriptMaxMemoryMB";

/// The limits of script hosts as the settings give them (none: the defaults).
TScriptLimits ScriptLimitsFromSettings(const Ref<IXMLContext>& Settings);

/// The script host of one language.
class IXMLScript : public virtual IInterface {
 public:
  /// Loads FileName's text into the module ModuleName (created when missing); MethodName
  /// serves the error message only.
  virtual void AddCode(const std::string& ModuleName, const std::string& MethodName, const std::string& FileName) = 0;
  /// Shares Object with the scripts under Name, its members also as globals; ClassName is not used.
  virtual void AddObject(const std::string& Name, const std::string& ClassName, const Ref<IDispatch>& Object) = 0;
  /// Runs the module's procedure with Params; the result is discarded.
  virtual void Run(const std::string& ModuleName, const std::string& ProcedureName, const DispatchArgs& Params) = 0;
  /// The engine's language; empty without an engine.
  virtual std::string GetLanguage() = 0;
  /// False when CheckFileAge is on and a loaded file's last-write time changed.
  virtual bool IsUpToDate() = 0;
  /// Creates a new engine of the host's language with the limits of the application's settings
  /// (the defaults without an application).
  virtual void Reset() = 0;
  /// Always False (nothing sets it).
  virtual bool GetFlag() = 0;
  /// The language of the next Reset.
  virtual void SetLanguage(const std::string& Language) = 0;
  /// Releases the engine and forgets the modules.
  virtual void ClearModules() = 0;
};

class TXMLScript : public TInterfacedObject, public IXMLScript {
 public:
  TXMLScript() = default;

  void AddCode(const std::string& ModuleName, const std::string& MethodName, const std::string& FileName) override;
  void AddObject(const std::string& Name, const std::string& ClassName, const Ref<IDispatch>& Object) override;
  void Run(const std::string& ModuleName, const std::string& ProcedureName, const DispatchArgs& Params) override;
  std::string GetLanguage() override;
  bool IsUpToDate() override;
  void Reset() override;
  bool GetFlag() override { return Flag_; }
  void SetLanguage(const std::string& Language) override { Language_ = Language; }
  void ClearModules() override;

  /// The loaded files, each with its last-write time as the item's Data.
  const TWideStrings& GetFiles() const { return Files_; }
  /// The names of the modules created in the engine.
  const TWideStrings& GetModules() const { return Modules_; }

 private:
  TWideStrings Files_;
  bool Flag_ = false;
  std::string Language_;
  std::string EngineLanguage_;
  std::unique_ptr<TScriptHeap> Engine_;
  TWideStrings Modules_;
};

}  // namespace voxa
