// Script events: reading the script handler of an event from its owner's definition
// (Events/Event elements) and calling such a handler through the collection.
#pragma once

#include <string>

#include "foundation/ScriptEvent.h"
#include "interfaces/IXMLCursor.h"

namespace voxa {

/// Fills Event from Definition's Events/Event elements named EventName. In script mode the
/// first one with Script "1" counts, else the first of that name unless its Script is "0"; in
/// module mode the first with Script "0". None found empties Event. A FileName is resolved
/// against BasePath.
void InitEvent(const Ref<IXMLCursor>& Definition, const std::string& BasePath, const std::string& EventName,
               TScriptEvent& Event, bool ScriptMode);

}  // namespace voxa
