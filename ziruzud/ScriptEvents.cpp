// Event definitions and script handler calls.
#include "ziruzud/ScriptEvents.h"

#include <string>

#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "interfaces/IDispatchAdapter.h"

namespace voxa {

// An exact Script mark wins over position: with ScriptMode on and two definitions of the same
// name, the first unmarked and the second "1", the second is chosen. With ScriptMode off only "0"
// matches, so an unmarked definition is ignored.
void InitEvent(const Ref<IXMLCursor>& Definition, const std::string& BasePath, const std::string& EventName,
               TScriptEvent& Event, bool ScriptMode) {
  try {
    // The definitions are compared in code: the event name never becomes part of an XPath.
    const std::string wanted = ScriptMode ? "1" : "0";
    Ref<IXMLCursor> chosen, firstOfName;
    for (Ref<IXMLCursor> e = Definition->Select("Events/Event"); !e->GetEOF(); e->Next()) {
      if (e->GetValue("Name") != EventName) continue;
      const std::string script = e->GetValue("Script");
      if (script == wanted) {
        chosen = e->Select(".");
        break;
      }
      // Keeps a selection of its own, since e moves on with the loop.
      if (!firstOfName) firstOfName = e->Select(".");
    }
    // Without a definition marked "1", the first of the name is a script handler unless it says "0".
    if (!chosen && ScriptMode && firstOfName && firstOfName->GetValue("Script") != "0") chosen = firstOfName;
    // Cleared even when no definition was chosen, so an event used before keeps no old handler.
    Event.Clear();
    if (!chosen) return;
    Event.Language = chosen->GetValue("Language");
    Event.Module = chosen->GetValue("Module");
    Event.MethodName = chosen->GetValue("MethodName");
    Event.FileName = chosen->GetValue("FileName");
    // An empty name stays empty instead of being expanded against BasePath.
    if (!Event.FileName.empty()) Event.FileName = ExpandPath(Event.FileName, BasePath);
  } catch (const Exception& e) {
    RaiseWithContext(
        e, "InitEvent - Language=" + Event.Language + " Module=" + Event.Module + " MethodName=" + Event.MethodName);
  }
}

void ScriptInvoke(const Ref<IXMLCollection2>& Collection, const TScriptEvent& Event, const DispatchArgs& Args) {
  if (!Event.IsSet()) return;
  // The count before the call marks where this call's objects begin. With first = 2, objects at
  // arguments 0 and 2 are shared as "2.0" and "2.2"; the same mark is handed back on both exits,
  // so the release starts at this call's objects and not at earlier ones.
  const int first = Collection->GetDispatchSharedCount();
  try {
    DispatchArgs params;
    params.reserve(Args.size());
    for (std::size_t i = 0; i < Args.size(); ++i) {
      const Ref<IDispatch>* object = Args[i].TryGet<Ref<IDispatch>>();
      // Plain values and null objects are passed on as they are; only real objects get an adapter.
      if (object && *object) {
        const Ref<IDispatchAdapter> adapter =
            Collection->SetDispatchShared(std::to_string(first) + "." + std::to_string(i), *object);
        params.emplace_back(As<IDispatch>(adapter));
      } else {
        params.push_back(Args[i]);
      }
    }
    Collection->ExecuteMethod(Event.Language, Event.Module, Event.MethodName, Event.FileName, params);
  } catch (...) {
    Collection->ReleaseDispatchShared(first);
    if (const Ref<IXMLRequest> request = Collection->GetXMLRequest())
      request->LogError("ScriptInvoke - Language=" + Event.Language + " Module=" + Event.Module +
                        " MethodName=" + Event.MethodName);
    throw;
  }
  Collection->ReleaseDispatchShared(first);
}

}  // namespace voxa
