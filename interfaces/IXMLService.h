// IXMLService: the XML service of an action component, as the engine, the collection and scripts
// call it. Members 1 to 7 are script-visible (an exception leaves them as EOleException carrying
// the message); CreateContent, GetZIRUzud and GetBaseDir are called directly and raise unchanged.
// Thread safety: a service belongs to one collection and serves its request's thread.
#pragma once

#include <string>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "platform/Dispatch.h"

namespace voxa {

/// GUID kept as a named constant only.
inline constexpr const char* IID_IXMLService = "{18537E0B-2B5A-11D5-88C0-0060087D03E0}";

/// An XML service: a gram, its events and its rendering.
class IXMLService : public virtual IDispatch {
 public:
  /// Runs the service as the request's action.
  VOXA_SCRIPT_MEMBER(void, Execute);
  /// Runs the service on the given documents (either may be none); the output document.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, Execute2, (const Ref<IXMLCursor>&, InputDoc), (const Ref<IXMLCursor>&, OutputDoc));
  /// Runs one instruction of the service's gram on the given documents.
  VOXA_SCRIPT_MEMBER(void, ExecuteInstruction, (const std::string&, InstructionName), (const Ref<IXMLCursor>&, InputDoc),
                     (const Ref<IXMLCursor>&, OutputDoc));
  /// The Handled flag of the current run.
  VOXA_SCRIPT_MEMBER(bool, GetHandled);
  VOXA_SCRIPT_MEMBER(void, SetHandled, (bool, Value));
  /// Queues the service for asynchronous execution with the current request.
  VOXA_SCRIPT_MEMBER(void, ExecuteAsync);
  /// The service's name.
  VOXA_SCRIPT_MEMBER(std::string, GetName);

  /// The rendered content of the last run, for the given request context.
  virtual std::string CreateContent(const Ref<IXMLContext>& Context) = 0;
  /// The service's gram file name, relative to GetBaseDir.
  virtual std::string GetZIRUzud() = 0;
  /// The folder against which the service's files are resolved.
  virtual std::string GetBaseDir() = 0;

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

inline const DispatchTable& IXMLService::ScriptMembers() {
  using S = IXMLService;
  static const DispatchTable table = DispatchTable()
      .Method("Execute", &S::Execute)
      .Method("Execute2", &S::Execute2)
      .Method("ExecuteInstruction", &S::ExecuteInstruction)
      .Method("GetHandled", &S::GetHandled)
      .Method("SetHandled", &S::SetHandled)
      .Method("ExecuteAsync", &S::ExecuteAsync)
      .Method("GetName", &S::GetName);
  return table;
}

}  // namespace voxa
