// Script events: reading the script handler of an event from its owner's definition
// (Events/Event elements) and calling such a handler through the collection. Both run on the
// thread of the request that holds the collection.
#pragma once

#include <string>

#include "foundation/ScriptEvent.h"
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLCursor.h"

namespace voxa {

/// Fills Event from Definition's Events/Event elements named EventName. In script mode the
/// first one with Script "1" counts, else the first of that name unless its Script is "0"; in
/// module mode the first with Script "0". None found empties Event. A FileName is resolved
/// against BasePath.
void InitEvent(const Ref<IXMLCursor>& Definition, const std::string& BasePath, const std::string& EventName,
               TScriptEvent& Event, bool ScriptMode);

/// Calls Event's handler with Args through the collection (ExecuteMethod); nothing when Event
/// has none. Each object argument is passed as a shared adapter named "<n>.<i>" (n: the
/// collection's next free adapter, i: the argument's position); afterwards, also on failure, the
/// adapters from n on point at nothing again. A failure is logged to the collection's request
/// ("ScriptInvoke - Language=...") and raised again.
void ScriptInvoke(const Ref<IXMLCollection2>& Collection, const TScriptEvent& Event, const DispatchArgs& Args);

}  // namespace voxa
